// Module entry of _tavik_oxa.
#include <Python.h>

namespace {

// version() returns this as a new str.
constexpr const char* kVersion = "1.0.4";

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(kVersion); }

PyMethodDef module_methods[] = {
    {"version", version, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A state size of -1 tells the interpreter the module keeps process-wide state, so later imports
// copy its attributes instead of running the initialiser again.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_tavik_oxa", nullptr, -1, module_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__tavik_oxa() {
    PyObject* module = PyModule_Create(&module_def);
    if (module == nullptr) return nullptr;
    PyObject* all = Py_BuildValue("[s]", "version");
    // PyModule_AddObject takes the reference only when it succeeds, so on failure it is still ours
    // to release; the XDECREF also covers a failed build.
    if (all == nullptr || PyModule_AddObject(module, "__all__", all) < 0) {
        Py_XDECREF(all);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

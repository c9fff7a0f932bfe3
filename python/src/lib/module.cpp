// Entry of the module _tavik_oxa: registers its classes and the function version(), in order,
// each name appended to __all__. Importing starts no thread, opens no file and sets up nothing
// else.
#include <Python.h>

#include "class_frame/class_object.hpp"
#include "class_frame/errors.hpp"
#include "lib/vorla_realtime.hpp"
#include "py_model/condition.hpp"
#include "py_model/enums.hpp"

namespace tavik_oxa::lib {

namespace {

namespace cf = class_frame;
using namespace py_model;

constexpr const char* client_version = "1.0.4";

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(client_version); }

PyMethodDef version_def = {"version", version, METH_NOARGS, "version()\n--\n\n"};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_tavik_oxa", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The class objects live in the process, not in an interpreter: one initialisation only.
bool initialised = false;

void init_module(PyObject* module) {
    TimeInForceClass::add_to_module(module);
    OrderTypeClass::add_to_module(module);
    PriceTypeClass::add_to_module(module);
    MarketTypeClass::add_to_module(module);
    BSActionClass::add_to_module(module);
    CallPutClass::add_to_module(module);
    VorlaRealtimeClass::add_to_module(module);
    ConditionClass::add_to_module(module);
    TriggerContentClass::add_to_module(module);
    TradingTypeClass::add_to_module(module);
    OperatorClass::add_to_module(module);
    TimeSliceOrderTypeClass::add_to_module(module);
    StopSignClass::add_to_module(module);
    TPSLOrderClass::add_to_module(module);
    TPSLWrapperClass::add_to_module(module);
    ConditionOrderTypeClass::add_to_module(module);
    ConditionPriceTypeClass::add_to_module(module);
    SplitDescriptionClass::add_to_module(module);
    TrailOrderClass::add_to_module(module);
    DirectionClass::add_to_module(module);
    ConditionStatusClass::add_to_module(module);

    cf::Ref module_name = cf::check(PyUnicode_FromString("_tavik_oxa"));
    cf::Ref function = cf::check(PyCFunction_NewEx(&version_def, nullptr, module_name.get()));
    cf::add_to_module(module, "version", function.get());
}

}  // namespace

}  // namespace tavik_oxa::lib

PyMODINIT_FUNC PyInit__tavik_oxa() {
    using namespace tavik_oxa;
    if (lib::initialised) {
        PyErr_SetString(PyExc_ImportError, "_tavik_oxa can be initialised only once per process");
        return nullptr;
    }
    class_frame::Ref module = class_frame::Ref::steal(PyModule_Create(&lib::module_def));
    if (!module) return nullptr;
    const int status = class_frame::entry_status([&] { lib::init_module(module.get()); });
    if (status < 0) return nullptr;
    lib::initialised = true;
    return module.release();
}

// Entry of the module _tavik_oxa: registers its classes and the function version(), in order,
// each name appended to __all__. Importing starts no thread, opens no file and sets up nothing
// else.
#include <Python.h>

#include <cstdint>

#include "class_frame/class_object.hpp"
#include "class_frame/errors.hpp"
#include "lib/core_sdk.hpp"
#include "lib/vorla_realtime.hpp"
#include "py_model/condition.hpp"
#include "py_model/enums.hpp"
#include "py_model/order.hpp"

namespace tavik_oxa::lib {

namespace {

namespace cf = class_frame;
using namespace py_model;

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(client_version); }

PyMethodDef version_def = {"version", version, METH_NOARGS, "version()\n--\n\n"};

// A state size of 0, not -1: the interpreter then runs the initialiser on every import, also in
// another interpreter, instead of copying the first module's attributes there behind its back.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_tavik_oxa", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The class objects live in the process, not in an interpreter: only the first interpreter that
// imports the module may import it, again after its removal from sys.modules, until it ends.
std::int64_t owner_interpreter = -1;
bool owner_finalised = false;

void mark_owner_finalised() { owner_finalised = true; }

// Fails with ImportError in any interpreter but the owner.
bool claim_interpreter() {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter < 0) return false;
    if (owner_interpreter == -1) {
        owner_interpreter = interpreter;
        // A main interpreter made anew after finalisation has the same identifier; the exit
        // function tells it apart (should the interpreter's table of them be full, it cannot).
        static_cast<void>(Py_AtExit(&mark_owner_finalised));
    }
    if (owner_finalised || interpreter != owner_interpreter) {
        PyErr_SetString(PyExc_ImportError, "_tavik_oxa can be initialised only once per process");
        return false;
    }
    return true;
}

void init_module(PyObject* module) {
    CoreSDKClass::add_to_module(module);
    OrderClass::add_to_module(module);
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
    if (!lib::claim_interpreter()) return nullptr;
    class_frame::Ref module = class_frame::Ref::steal(PyModule_Create(&lib::module_def));
    if (!module) return nullptr;
    const int status = class_frame::entry_status([&] { lib::init_module(module.get()); });
    if (status < 0) return nullptr;
    return module.release();
}

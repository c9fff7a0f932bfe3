#include "callback/interpreter_gate.hpp"

#include <Python.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "class_frame/errors.hpp"
#include "class_frame/py_ref.hpp"

namespace tavik_oxa::callback {

namespace {

namespace cf = class_frame;

// How long the exit hook lets a callback that is running finish before the exit goes on.
constexpr std::chrono::seconds drain_limit{5};

struct Gate {
    std::mutex mutex;
    std::condition_variable left;
    bool closed = false;
    int inside = 0;
};

// Never destroyed: detached threads may still pass it while static objects are torn down.
Gate& gate() {
    static Gate& g = *new Gate;
    return g;
}

PyObject* close_gate(PyObject*, PyObject*) {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.closed = true;
    }
    // A thread already through the gate needs the interpreter lock to finish its pass.
    PyThreadState* state = PyEval_SaveThread();
    {
        std::unique_lock lock(g.mutex);
        static_cast<void>(g.left.wait_for(lock, drain_limit, [&] { return g.inside == 0; }));
    }
    PyEval_RestoreThread(state);
    Py_RETURN_NONE;
}

PyMethodDef close_gate_def = {"_tavik_oxa_at_exit", close_gate, METH_NOARGS, nullptr};

}  // namespace

void watch_interpreter_exit() {
    static bool registered = false;  // read and written under the interpreter lock
    if (registered) return;
    cf::Ref hook = cf::check(PyCFunction_NewEx(&close_gate_def, nullptr, nullptr));
    cf::Ref atexit = cf::check(PyImport_ImportModule("atexit"));
    cf::Ref register_function = cf::check(PyObject_GetAttrString(atexit.get(), "register"));
    cf::check(PyObject_CallFunctionObjArgs(register_function.get(), hook.get(), nullptr));
    registered = true;
}

std::optional<InterpreterPass> InterpreterPass::enter() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closed) return std::nullopt;
    ++g.inside;
    return InterpreterPass();
}

InterpreterPass::InterpreterPass(InterpreterPass&& other) noexcept : held_(std::exchange(other.held_, false)) {}

InterpreterPass::~InterpreterPass() {
    if (!held_) return;
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        --g.inside;
    }
    g.left.notify_all();
}

}  // namespace tavik_oxa::callback

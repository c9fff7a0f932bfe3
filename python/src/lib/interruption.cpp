/*
 * Arms a signal check only on Python's main thread, lets a waiting thread run pending signal
 * handlers by briefly taking the interpreter lock, and stashes any exception a handler raises.
 * raise_if_interrupted disarms, then sets that exception again and throws; the destructor releases
 * one that was never raised again.
 */
#include "lib/interruption.hpp"

#include "class_frame/errors.hpp"
#include "class_frame/py_ref.hpp"
#include "logging/log.hpp"

namespace tavik_oxa::lib {
namespace {

// The thread Python runs signal handlers on; 0 when it cannot be told.
unsigned long main_thread_ident() {
    // Worked out once per process, on first use: the ident of threading.main_thread().
    static const unsigned long ident = [] {
        unsigned long found = 0;
        if (PyObject* threading = PyImport_ImportModule("threading")) {
            if (PyObject* main = PyObject_CallMethod(threading, "main_thread", nullptr)) {
                if (PyObject* id = PyObject_GetAttrString(main, "ident")) {
                    found = PyLong_AsUnsignedLong(id);
                    Py_DECREF(id);
                }
                Py_DECREF(main);
            }
            Py_DECREF(threading);
        }
        // A failed import, call, attribute read or conversion leaves an error set; it is cleared
        // so the caller sees none, and 0 stands for unknown.
        if (PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            found = 0;
        }
        return found;
    }();
    return ident;
}

}  // namespace

Interruption::Interruption(const char* operation) : operation_(operation) {
    // Only the main thread runs signal handlers, so the check is armed only there.
    if (PyThread_get_thread_ident() == main_thread_ident()) armed_.emplace(*this);
}

Interruption::~Interruption() {
    armed_.reset();
    if (raised_) {
        // PyGILState_Ensure works whether or not this thread already holds the interpreter lock.
        PyGILState_STATE state = PyGILState_Ensure();
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
        PyGILState_Release(state);
    }
}

bool Interruption::interrupted() noexcept {
    // Once a handler has raised, later checks answer true without taking the lock again.
    if (raised_) return true;
    PyGILState_STATE state = PyGILState_Ensure();
    if (PyErr_CheckSignals() < 0) {
        // The exception is moved out of the thread state so releasing the lock leaves no error
        // pending; it is kept until raise_if_interrupted.
        PyErr_Fetch(&type_, &value_, &traceback_);
        raised_ = true;
    }
    PyGILState_Release(state);
    return raised_;
}

void Interruption::raise_if_interrupted() {
    armed_.reset();
    if (!raised_) return;
    SDK_LOG_INFO("client", "[{}] interrupted while it waited; a reply that comes later is dropped", operation_);
    raised_ = false;
    PyErr_Restore(type_, value_, traceback_);
    // PyErr_Restore took these references, so they are cleared and the destructor will not release
    // them again.
    type_ = value_ = traceback_ = nullptr;
    class_frame::throw_error_set();
}

}  // namespace tavik_oxa::lib

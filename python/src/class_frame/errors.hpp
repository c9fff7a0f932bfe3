// Python exceptions inside the module's C++ code. Code below an entry point throws
// `ErrorAlreadySet` once a Python exception is set; every entry point from Python runs its body
// through `entry` or `entry_status`, which turn any C++ exception into a Python exception, so
// none crosses into the interpreter.
#pragma once

#include <Python.h>

#include <cxxabi.h>

#include <string>
#include <string_view>

#include "class_frame/py_ref.hpp"

namespace tavik_oxa::class_frame {

// The Python error indicator is set; unwind to the entry point.
struct ErrorAlreadySet {};

// Unwinds with the error the interpreter has set, or with SystemError when it has set none.
[[noreturn]] void throw_error_set();

// Sets a Python exception of `type` with a UTF-8 message and unwinds.
[[noreturn]] void raise(PyObject* type, std::string_view message);

// Replaces the error that is set by a new exception of `type` whose cause is that error.
[[noreturn]] void raise_from_current(PyObject* type, std::string_view message);

// A new reference from a C API call; a null result unwinds with the error set.
Ref check(PyObject* result);
// A C API status; a negative one unwinds with the error set.
void check_status(int status);

// The qualified name of an object's type, as the conversion errors print it.
std::string type_name_of(PyObject* object);

// TypeError "'T' object cannot be converted to 'target'".
[[noreturn]] void raise_cannot_convert(PyObject* object, std::string_view target);

// Sets the Python exception for the C++ exception being handled; call only inside a catch.
void set_error_from_current_exception() noexcept;

// Runs the body of an entry point that returns an object (null on error). Every C++ exception
// becomes a Python error, except the unwinding by which the exiting interpreter ends a thread
// that wants the interpreter lock back: that one must pass to end the thread, so entry points
// are not noexcept.
template <class F>
PyObject* entry(F&& body) {
    try {
        return body();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// Runs the body of an entry point that returns a status (-1 on error); as `entry`.
template <class F>
int entry_status(F&& body) {
    try {
        body();
        return 0;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

}  // namespace tavik_oxa::class_frame

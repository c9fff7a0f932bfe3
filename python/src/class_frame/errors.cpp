/*
 * Sets Python errors and throws ErrorAlreadySet so C++ code unwinds to an entry point. Also turns
 * any caught C++ exception into a Python error.
 */
#include "class_frame/errors.hpp"

#include <exception>
#include <new>
#include <string>

namespace tavik_oxa::class_frame {

void throw_error_set() {
    // Keeps the rule that the indicator is set whenever ErrorAlreadySet is thrown.
    if (PyErr_Occurred() == nullptr) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
    throw ErrorAlreadySet{};
}

void raise(PyObject* type, std::string_view message) {
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    // If making the message fails, that error is thrown instead.
    if (!text) throw_error_set();
    PyErr_SetObject(type, text.get());
    throw ErrorAlreadySet{};
}

void raise_from_current(PyObject* type, std::string_view message) {
    PyObject* cause_type = nullptr;
    PyObject* cause = nullptr;
    PyObject* cause_tb = nullptr;
    // Fetching clears the indicator. Normalising turns the fetched values into an exception
    // instance, and the traceback is attached so the cause keeps it.
    PyErr_Fetch(&cause_type, &cause, &cause_tb);
    PyErr_NormalizeException(&cause_type, &cause, &cause_tb);
    if (cause != nullptr && cause_tb != nullptr) PyException_SetTraceback(cause, cause_tb);
    Py_XDECREF(cause_type);
    Py_XDECREF(cause_tb);
    Ref owned_cause = Ref::steal(cause);

    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!text) throw_error_set();
    // The instance is built here, not left to PyErr_SetObject, so the cause can be attached before
    // it is set.
    Ref error = Ref::steal(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
    if (!error) throw_error_set();
    // SetCause takes over the reference, hence release.
    PyException_SetCause(error.get(), owned_cause.release());
    PyErr_SetObject(type, error.get());
    throw ErrorAlreadySet{};
}

Ref check(PyObject* result) {
    if (result == nullptr) throw_error_set();
    return Ref::steal(result);
}

void check_status(int status) {
    if (status < 0) throw_error_set();
}

std::string type_name_of(PyObject* object) {
    Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
    if (name && PyUnicode_Check(name.get())) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
        if (utf8 != nullptr) return std::string(utf8, static_cast<std::size_t>(size));
    }
    // Any lookup failure is cleared and a placeholder returned, so composing a conversion message
    // never raises a different error.
    PyErr_Clear();
    return "<failed to extract type name>";
}

// Example: an int given for "str" gives "'int' object cannot be converted to 'str'".
void raise_cannot_convert(PyObject* object, std::string_view target) {
    std::string message = "'";
    message += type_name_of(object);
    message += "' object cannot be converted to '";
    message += target;
    message += "'";
    raise(PyExc_TypeError, message);
}

void set_error_from_current_exception() noexcept {
    try {
        // Rethrowing sorts the active exception by type: bad_alloc becomes MemoryError, other
        // standard exceptions SystemError with their message, anything else a generic SystemError.
        throw;
    } catch (const ErrorAlreadySet&) {
        if (PyErr_Occurred() == nullptr) {
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        }
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
}

}  // namespace tavik_oxa::class_frame

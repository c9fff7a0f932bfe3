/*
 * Implements the scalar conversions and the list-argument check; every failure leaves a Python
 * error set and unwinds through the error helpers.
 */
#include "class_frame/convert.hpp"

#include <limits>

namespace tavik_oxa::class_frame {

std::string Convert<std::string>::from_py(PyObject* object) {
    // Only str is accepted; bytes and other objects give TypeError.
    if (!PyUnicode_Check(object)) raise_cannot_convert(object, "str");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) throw_error_set();
    // Building from pointer and size keeps embedded NUL characters.
    return std::string(utf8, static_cast<std::size_t>(size));
}

Ref Convert<std::string>::to_py(const std::string& value) {
    // Record texts are UTF-8; a stray invalid byte shows as U+FFFD rather than failing the read.
    return check(PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "replace"));
}

std::int64_t Convert<std::int64_t>::from_py(PyObject* object) {
    // The index protocol accepts int and objects with __index__, but not float.
    Ref index = check(PyNumber_Index(object));
    const long long value = PyLong_AsLongLong(index.get());
    // -1 is also a valid result, so only a set error marks failure, such as OverflowError beyond
    // the long long range.
    if (value == -1 && PyErr_Occurred() != nullptr) throw_error_set();
    return static_cast<std::int64_t>(value);
}

Ref Convert<std::int64_t>::to_py(std::int64_t value) {
    return check(PyLong_FromLongLong(static_cast<long long>(value)));
}

std::int32_t Convert<std::int32_t>::from_py(PyObject* object) {
    const std::int64_t value = Convert<std::int64_t>::from_py(object);
    // Example: 2**31 passes the 64-bit step but fails here with OverflowError.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        raise(PyExc_OverflowError, "Python int too large to convert to C int");
    }
    return static_cast<std::int32_t>(value);
}

Ref Convert<std::int32_t>::to_py(std::int32_t value) { return check(PyLong_FromLong(value)); }

double Convert<double>::from_py(PyObject* object) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred() != nullptr) throw_error_set();
    return value;
}

Ref Convert<double>::to_py(double value) { return check(PyFloat_FromDouble(value)); }

bool Convert<bool>::from_py(PyObject* object) {
    // Only the two singletons count; 1 and 0 are refused.
    if (object == Py_True) return true;
    if (object == Py_False) return false;
    raise_cannot_convert(object, "bool");
}

Ref Convert<bool>::to_py(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Py_ssize_t detail::check_list_argument(PyObject* object) {
    // str is a sequence but is refused, so text is never split into characters.
    if (PyUnicode_Check(object)) raise_cannot_convert(object, "list");
    if (PySequence_Check(object) == 0) raise_cannot_convert(object, "Sequence");
    const Py_ssize_t hint = PySequence_Size(object);
    // A failing length is no error: the hint becomes 0 and iteration alone decides the items.
    if (hint < 0) {
        PyErr_Clear();
        return 0;
    }
    return hint;
}

}  // namespace tavik_oxa::class_frame

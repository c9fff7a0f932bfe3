// Conversions between Python values and the C++ values of records, one per value kind:
// text (std::string), int32, int64, float (double), bool, enumeration, record, list of records,
// optional of any of these, and any Python object (Ref).
//
//   Convert<T>::from_py(object) -> T    a copy of the value, or unwinds with a Python error
//   Convert<T>::to_py(value)    -> Ref  a new Python object
//
// Enumerations and records are shown by the Python class that ClassOf<T> names; each class
// declaration specialises ClassOf for its value type.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "class_frame/errors.hpp"
#include "class_frame/py_ref.hpp"

namespace tavik_oxa::class_frame {

template <class T>
struct ClassOf;  // ClassOf<T>::type: the class whose instances hold a T

// A class declaration names the class of its value in one line:
//   template <> struct ClassOf<Record> : Shows<RecordClass> {};
template <class C>
struct Shows {
    using type = C;
};

template <class T>
concept HasClass = requires { typename ClassOf<T>::type; };

template <class T>
struct Convert;

template <>
struct Convert<std::string> {
    static std::string from_py(PyObject* object);
    static Ref to_py(const std::string& value);
};

template <>
struct Convert<std::int32_t> {
    static std::int32_t from_py(PyObject* object);
    static Ref to_py(std::int32_t value);
};

template <>
struct Convert<std::int64_t> {
    static std::int64_t from_py(PyObject* object);
    static Ref to_py(std::int64_t value);
};

template <>
struct Convert<double> {
    static double from_py(PyObject* object);
    static Ref to_py(double value);
};

template <>
struct Convert<bool> {
    static bool from_py(PyObject* object);
    static Ref to_py(bool value);
};

// Any Python object, held by reference.
template <>
struct Convert<Ref> {
    static Ref from_py(PyObject* object) { return Ref::borrow(object); }
    static Ref to_py(const Ref& value) { return value; }
};

// Enumerations and records: an instance of their class, whose value is copied.
template <HasClass T>
struct Convert<T> {
    static T from_py(PyObject* object) { return ClassOf<T>::type::from_py(object); }
    static Ref to_py(const T& value) { return ClassOf<T>::type::new_object(T(value)); }
};

namespace detail {
// The space reserved ahead for a list is bounded: a sequence's reported length is only a hint.
inline constexpr Py_ssize_t max_reserved_items = 16;

// Checks that a list value is given as a sequence other than a str; returns its length hint.
Py_ssize_t check_list_argument(PyObject* object);
}  // namespace detail

template <HasClass T>
struct Convert<std::vector<T>> {
    static std::vector<T> from_py(PyObject* object) {
        const Py_ssize_t hint = detail::check_list_argument(object);
        std::vector<T> items;
        items.reserve(static_cast<std::size_t>(std::min(hint, detail::max_reserved_items)));
        Ref iterator = check(PyObject_GetIter(object));
        while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
            items.push_back(Convert<T>::from_py(item.get()));
        }
        if (PyErr_Occurred() != nullptr) throw_error_set();
        return items;
    }

    static Ref to_py(const std::vector<T>& values) { return ClassOf<T>::type::list_into_py(values); }
};

// A list argument that the callee takes only up to `Max` entries. A longer sequence is refused
// before any of its elements is converted (or, for one whose reported length is short of what
// it yields, as soon as one more than `Max` came): `items` stays empty and `length` says how
// many entries it held, at least.
template <class T, std::size_t Max>
struct BoundedList {
    std::vector<T> items;
    std::size_t length = 0;

    [[nodiscard]] bool too_long() const noexcept { return length > Max; }
};

template <HasClass T, std::size_t Max>
struct Convert<BoundedList<T, Max>> {
    static BoundedList<T, Max> from_py(PyObject* object) {
        const auto hint = static_cast<std::size_t>(detail::check_list_argument(object));
        if (hint > Max) return {{}, hint};
        BoundedList<T, Max> list;
        list.items.reserve(std::min(hint, static_cast<std::size_t>(detail::max_reserved_items)));
        Ref iterator = check(PyObject_GetIter(object));
        while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
            if (list.items.size() == Max) return {{}, Max + 1};
            list.items.push_back(Convert<T>::from_py(item.get()));
        }
        if (PyErr_Occurred() != nullptr) throw_error_set();
        list.length = list.items.size();
        return list;
    }
};

// None stands for an absent value.
template <class T>
struct Convert<std::optional<T>> {
    static std::optional<T> from_py(PyObject* object) {
        if (object == Py_None) return std::nullopt;
        return Convert<T>::from_py(object);
    }
    static Ref to_py(const std::optional<T>& value) {
        if (!value) return Ref::borrow(Py_None);
        return Convert<T>::to_py(*value);
    }
};

}  // namespace tavik_oxa::class_frame

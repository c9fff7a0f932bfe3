// Binding the arguments of a call to a constructor or method, and converting them: every
// parameter can be given by position or by keyword; the first `required` parameters are
// required, the others default to None. Binding errors are TypeErrors that begin with the
// callable's full name ("Stock.place_order()", "Order.__new__()"); a conversion TypeError is
// raised again under the parameter's name: "argument 'symbol': ...".
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "class_frame/convert.hpp"
#include "class_frame/errors.hpp"

namespace tavik_oxa::class_frame {

struct Parameters {
    std::string full_name;           // "<Class>.<method>()"
    std::vector<std::string> names;  // in order
    std::size_t required = 0;        // how many of the first names are required
};

// "(a, b, c=None)"; with `self`, "($self, a, b, c=None)".
std::string text_signature(const Parameters& parameters, bool with_self);

// Fills `bound` (one entry per parameter) with borrowed references to the given arguments;
// a parameter not given stays null.
void bind_arguments(const Parameters& parameters, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound);

// Raises the TypeError that is set (exactly TypeError) again as "argument '<name>': <text>",
// keeping its cause; any other error passes unchanged. Call with an error set; unwinds.
[[noreturn]] void raise_argument_error(const std::string& name);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Converts one bound argument to T. A parameter that defaults to None and holds None or nothing
// gives an absent value and runs no conversion.
template <class T>
T convert_argument(const std::string& name, PyObject* value) {
    try {
        if constexpr (IsOptional<T>::value) {
            if (value == nullptr || value == Py_None) return std::nullopt;
            return T(Convert<typename T::value_type>::from_py(value));
        } else {
            return Convert<T>::from_py(value);
        }
    } catch (const ErrorAlreadySet&) {
        raise_argument_error(name);
    }
}

// Converts bound arguments (see bind_arguments) for a C++ callable taking Args..., in parameter
// order; the first failure ends the call and releases what was converted before it.
template <class... Args>
std::tuple<Args...> convert_arguments(const Parameters& parameters, std::span<PyObject* const> bound) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Braced initialisation converts strictly left to right.
        return std::tuple<Args...>{convert_argument<Args>(parameters.names[I], bound[I])...};
    }(std::index_sequence_for<Args...>{});
}

}  // namespace tavik_oxa::class_frame

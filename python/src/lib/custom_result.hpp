// The CustomReturnType of an operation's outcome: on success its record, or its list of records,
// as new Python objects; on failure the error's text and no data.
#pragma once

#include <utility>
#include <vector>

#include "class_frame/class.hpp"
#include "error.hpp"
#include "py_model/result.hpp"

namespace tavik_oxa::lib {

namespace detail {

template <class T>
class_frame::Ref objects_of(T value) {
    return class_frame::ClassOf<T>::type::into_py(std::move(value));
}
template <class T>
class_frame::Ref objects_of(std::vector<T> values) {
    return class_frame::ClassOf<T>::type::list_into_py(std::move(values));
}

}  // namespace detail

template <class T>
class_frame::Ref custom_result(sdk_core::Result<T> result) {
    using py_model::CustomReturnType;
    using py_model::CustomReturnTypeClass;
    if (!result) return CustomReturnTypeClass::into_py(CustomReturnType::failure(result.error().message()));
    return CustomReturnTypeClass::into_py(CustomReturnType::success(detail::objects_of(std::move(*result))));
}

}  // namespace tavik_oxa::lib

// CustomReturnType: the result object of the operations of Stock, Accounting and the logins.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "class_frame/class.hpp"
#include "error.hpp"

namespace tavik_oxa::py_model {

// Success holds the result object and no message; failure holds the error's text and None.
struct CustomReturnType {
    bool is_success = false;
    std::optional<std::string> message;
    class_frame::Ref data;  // one strong reference, released with the record

    static CustomReturnType success(class_frame::Ref result) { return {true, std::nullopt, std::move(result)}; }
    static CustomReturnType failure(std::string text) {
        return {false, std::move(text), class_frame::Ref::borrow(Py_None)};
    }
};

// "Result {\n  is_success: True,\n  message: None,\n  data: <str(data)>\n}": the message as it is,
// unquoted, and the data's own str() inserted unchanged.
class_frame::Ref result_text(const CustomReturnType& result);

struct CustomReturnTypeDecl {
    using Record = CustomReturnType;
    static constexpr const char* name = "CustomReturnType";
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::is_success>("is_success"),
        class_frame::field<&Record::data>("data"),
        class_frame::field<&Record::message>("message"),
    };
    static class_frame::Ref str(const Record& record) { return result_text(record); }
    static class_frame::Ref repr(const Record& record) { return result_text(record); }
};

using CustomReturnTypeClass = class_frame::Class<CustomReturnTypeDecl>;

// A new object of an operation's value: one object of the value's class, or a list of them.
template <class T>
class_frame::Ref value_into_py(T value) {
    return class_frame::ClassOf<T>::type::into_py(std::move(value));
}
template <class T>
class_frame::Ref value_into_py(std::vector<T> values) {
    return class_frame::ClassOf<T>::type::list_into_py(std::move(values));
}

// The result object of an operation's outcome: success with its value, or failure with the text.
template <class T>
class_frame::Ref result_into_py(sdk_core::Result<T> outcome) {
    if (!outcome) return CustomReturnTypeClass::into_py(CustomReturnType::failure(outcome.error().message()));
    return CustomReturnTypeClass::into_py(CustomReturnType::success(value_into_py(std::move(*outcome))));
}

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

template <>
struct ClassOf<py_model::CustomReturnTypeDecl::Record> : Shows<py_model::CustomReturnTypeClass> {};

}  // namespace tavik_oxa::class_frame

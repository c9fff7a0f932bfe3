// What the parts of the test-only module _tavik_oxa_probe share: the record classes shown on
// records that the core's readers read from reply bodies (JSON text), as the operations would
// hand them to Python; a reader's error is raised as ValueError with its text.
#pragma once

#include <Python.h>

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "class_frame/class.hpp"
#include "error.hpp"
#include "json/reader.hpp"
#include "tavik/models/record.hpp"

namespace tavik_oxa::probe {

// The by-value copy of an argument, shown as a new object of its class C.
template <class C>
PyObject* copy_of(PyObject*, PyObject* object) {
    return class_frame::entry([&] { return C::into_py(C::from_py(object)).release(); });
}

inline sdk_core::json::Document parse(std::string text) {
    auto value = sdk_core::json::Document::parse(std::move(text));
    if (!value) class_frame::raise(PyExc_ValueError, value.error().message());
    return std::move(*value);
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// What a reader gave: a new record object, or a new list of them.
template <class T>
class_frame::Ref objects(sdk_core::Result<T> result) {
    if (!result) class_frame::raise(PyExc_ValueError, result.error().message());
    if constexpr (IsVector<T>::value) {
        return class_frame::ClassOf<typename T::value_type>::type::list_into_py(std::move(*result));
    } else {
        return class_frame::ClassOf<T>::type::into_py(std::move(*result));
    }
}

// The member of a reply record that a reader takes, read from the reply body.
template <class Response, auto Member>
auto part_of(const sdk_core::json::Document& body)
    -> sdk_core::Result<std::remove_cvref_t<decltype(std::declval<Response>().*Member)>> {
    auto response = sdk_core::tavik::models::deserialize<Response>(body);
    if (!response) return std::unexpected(response.error());
    return std::move((*response).*Member);
}

// A static method `Name(body)` that reads the body with Read (json::Document -> Result<T>).
template <const char* Name, auto Read>
struct ReadBody {
    static constexpr const char* name = Name;
    static constexpr bool is_static = true;
    static constexpr std::array parameters{"body"};
    static class_frame::Ref call(std::string body) { return objects(Read(parse(body))); }
};

// A static method that holds the exclusive borrow of an object of one of the writable classes
// while `callback` runs, and returns what it returns.
template <class... Writable>
struct WhileWriting {
    static constexpr const char* name = "while_writing";
    static constexpr bool is_static = true;
    static constexpr std::array parameters{"target", "callback"};

    template <class C, class... Rest>
    static class_frame::Ref hold(PyObject* target, PyObject* callback) {
        if constexpr (sizeof...(Rest) > 0) {
            if (!C::is_instance(target)) return hold<Rest...>(target, callback);
        }
        auto record = C::borrow_mut(target);
        return class_frame::check(PyObject_CallNoArgs(callback));
    }

    static class_frame::Ref call(class_frame::Ref target, class_frame::Ref callback) {
        return hold<Writable...>(target.get(), callback.get());
    }
};

// A class without instances whose static methods are the readers.
struct NoRecord {};

// Each adds its readers and copies to the module.
void add_account_probes(PyObject* module);
void add_order_probes(PyObject* module);
void add_futopt_probes(PyObject* module);

}  // namespace tavik_oxa::probe

// The method of one query of the SDK object, for any class whose record holds the SDK handle.
#pragma once

#include <type_traits>
#include <utility>

#include "class_frame/class.hpp"
#include "lib/locked.hpp"
#include "py_model/result.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace tavik_oxa::lib {

// Q gives the method's name, parameters and docstring and, as `operation`, the SDK member it
// runs: the arguments, already copied out of Python, go to that operation with the interpreter
// lock released, and its outcome, failures included, comes back as a CustomReturnType; a signal
// handler that raises meanwhile ends the wait and raises instead.
template <class Record, class Q, class Operation = std::remove_const_t<decltype(Q::operation)>>
struct SdkQuery;
template <class Record, class Q, class T, class... Args>
struct SdkQuery<Record, Q, sdk_core::Result<T> (sdk_core::tavik::tavik_sdk::TavikSdk::*)(Args...)> : Q {
    static class_frame::Ref call(const Record& self, Args... args) {
        return py_model::result_into_py(self.sdk->call(
            [&](sdk_core::tavik::tavik_sdk::TavikSdk& sdk) { return (sdk.*Q::operation)(std::move(args)...); },
            Q::name));
    }
};

}  // namespace tavik_oxa::lib

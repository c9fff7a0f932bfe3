// The record text form that str() and repr() of the record classes give: a multi-line block
//
//   TypeName {
//       field: value,
//       nested: Inner {
//           x: 1,
//       },
//   }
//
// with texts quoted and escaped, enumerations by variant name, and separate forms for required
// and optional floats and truth values. TextOf<T> writes one value of each kind:
//
//   TextOf<T>::write(out, value, depth)          a required field's value
//   TextOf<T>::write_present(out, value, depth)  a present optional field's value
//
// `depth` is the indentation level (four spaces each) of the line the value starts on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "class_frame/convert.hpp"
#include "tavik/enum_info.hpp"

namespace tavik_oxa::class_frame::text {

void indent(std::string& out, int depth);

// The text in double quotes, escaped.
void write_quoted(std::string& out, std::string_view text);

// The form of a float that is a required field: exponential from 1e16 up and below 1e-4,
// otherwise positional with at least one decimal ("150.0", "1e16", "1.5e-5").
void write_float(std::string& out, double value);

// The form of a present optional float: always positional, no ".0" on whole numbers.
void write_plain_float(std::string& out, double value);

}  // namespace tavik_oxa::class_frame::text

namespace tavik_oxa::class_frame {

template <class T>
struct TextOf;

template <class T>
concept HasTextForm = requires(std::string& out, const T& value) { TextOf<T>::write(out, value, 0); };

// The present value of an optional field: as a required one, unless the kind says otherwise.
template <class T>
void write_present(std::string& out, const T& value, int depth) {
    if constexpr (requires { TextOf<T>::write_present(out, value, depth); }) {
        TextOf<T>::write_present(out, value, depth);
    } else {
        TextOf<T>::write(out, value, depth);
    }
}

template <>
struct TextOf<std::string> {
    static void write(std::string& out, const std::string& value, int) { text::write_quoted(out, value); }
};

template <>
struct TextOf<std::int32_t> {
    static void write(std::string& out, std::int32_t value, int) { out += std::to_string(value); }
};

template <>
struct TextOf<std::int64_t> {
    static void write(std::string& out, std::int64_t value, int) { out += std::to_string(value); }
};

template <>
struct TextOf<double> {
    static void write(std::string& out, double value, int) { text::write_float(out, value); }
    static void write_present(std::string& out, double value, int) { text::write_plain_float(out, value); }
};

template <>
struct TextOf<bool> {
    static void write(std::string& out, bool value, int) { out += value ? "true" : "false"; }
    static void write_present(std::string& out, bool value, int) { out += value ? "True" : "False"; }
};

template <sdk_core::tavik::DomainEnum E>
struct TextOf<E> {
    static void write(std::string& out, E value, int) { out += sdk_core::tavik::name(value); }
};

// Records print through their class: the multi-line form, or one line when optional.
template <HasClass R>
    requires(!sdk_core::tavik::DomainEnum<R>)
struct TextOf<R> {
    static void write(std::string& out, const R& value, int depth) {
        ClassOf<R>::type::write_text(out, value, depth);
    }
    static void write_present(std::string& out, const R& value, int) {
        ClassOf<R>::type::write_one_line(out, value);
    }
};

template <class R>
struct TextOf<std::vector<R>> {
    static void write(std::string& out, const std::vector<R>& values, int depth) {
        if (values.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (const R& value : values) {
            text::indent(out, depth + 1);
            TextOf<R>::write(out, value, depth + 1);
            out += ",\n";
        }
        text::indent(out, depth);
        out += "]";
    }
};

template <class T>
struct TextOf<std::optional<T>> {
    static void write(std::string& out, const std::optional<T>& value, int depth) {
        if (!value) {
            out += "None";
            return;
        }
        class_frame::write_present(out, *value, depth);
    }
};

}  // namespace tavik_oxa::class_frame

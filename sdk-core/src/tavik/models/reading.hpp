// The vocabulary of reading values out of a read JSON document: how an offending value is described in a
// reading error, the error texts themselves, and the plain readers of text and numbers.
// A reading error is a TextError with TextSource::Json whose text is shown exactly as built here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/document.hpp"

namespace sdk_core::tavik::models {

// The value as reading errors name it: "null", "boolean `true`", "integer `-5`",
// "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
[[nodiscard]] std::string describe(json::Node value);

[[nodiscard]] Error reading_error(std::string text);
// "invalid type: <described value>, expected <expected>"
[[nodiscard]] Error invalid_type(json::Node value, std::string_view expected);
// "invalid value: integer `<n>`, expected <expected>"
[[nodiscard]] Error invalid_integer(json::Node value, std::string_view expected);
[[nodiscard]] Error missing_field(std::string_view key);
[[nodiscard]] Error duplicate_field(std::string_view key);
// "invalid length <k>, expected struct <name> with <n> elements" ("with 1 element" for one)
[[nodiscard]] Error array_too_short(std::size_t position, std::string_view record_name, std::size_t field_count);
// "invalid length <length>, expected fewer elements in array"
[[nodiscard]] Error array_too_long(std::size_t length);

// A string, copied out of the document. Anything else: expected "a string".
[[nodiscard]] Result<std::string> read_text(json::Node value);
// An integer within the range; a double or anything else is a type error.
[[nodiscard]] Result<std::int32_t> read_i32(json::Node value);
[[nodiscard]] Result<std::int64_t> read_i64(json::Node value);
// Any number, integers converted to the nearest double. Anything else: expected "f64".
[[nodiscard]] Result<double> read_f64(json::Node value);

}  // namespace sdk_core::tavik::models

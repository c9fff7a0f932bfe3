// The JSON tree used across the core, and the one writer of the project's JSON text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sdk_core::json {

// Objects keep their keys in ascending byte order; numbers keep three kinds
// (non-negative integer, negative integer, double).
using Value = nlohmann::json;

// Compact text: keys in ascending byte order, no whitespace, only the escapes JSON
// requires, non-ASCII written as UTF-8. Invalid UTF-8 in a string is written as U+FFFD.
[[nodiscard]] std::string write(const Value& value);
// The same text appended to `out`, with no text of its own in between.
void write_to(std::string& out, const Value& value);

}  // namespace sdk_core::json

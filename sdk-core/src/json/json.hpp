// The JSON tree used across the core, and the one writer of the project's JSON text.
#pragma once

#include <string>
#include <string_view>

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

class Node;
// The compact text of a document's node, as its write_to gives it, appended to `out`, except that
// the value of every member whose key `hidden` names, at any depth, is written as the string
// `instead`: one pass, and the document is not changed.
void write_masked_to(std::string& out, Node node, bool (*hidden)(std::string_view key) noexcept,
                     std::string_view instead);

}  // namespace sdk_core::json

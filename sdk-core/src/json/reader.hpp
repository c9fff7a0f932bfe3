// The JSON reader: UTF-8 text into the tree of json.hpp.
//
// Numbers keep three kinds: a non-negative integer is held unsigned, a negative integer signed,
// and everything else as a double: a number with a fraction or an exponent (even "5.0"), an
// integer beyond both integer ranges, and "-0". A key repeated in an object keeps its last value.
// Nesting is limited to max_depth arrays and objects, so no input can exhaust the stack of the
// reader or of the code that walks the tree. Failures are errors with TextSource::Json.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "json/json.hpp"

namespace sdk_core::json {

inline constexpr std::size_t max_depth = 512;

// Reads a whole text: one value, with only whitespace around it.
[[nodiscard]] Result<Value> parse(std::string_view text);

// Reads the first value of a text (whitespace allowed before it) and gives the offset just past
// its end; whatever follows is left unread.
[[nodiscard]] Result<std::pair<Value, std::size_t>> parse_prefix(std::string_view text);

}  // namespace sdk_core::json

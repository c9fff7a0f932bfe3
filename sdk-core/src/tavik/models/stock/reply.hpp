// What the stock reply readers share: finding a value in a reply body by JSON pointer, and the
// error a value that is there but cannot be read becomes.
#pragma once

#include <string_view>

#include "error.hpp"
#include "json/json.hpp"

namespace sdk_core::tavik::models::stock {

// The value a JSON pointer (RFC 6901: "/"-separated object keys and array indices, "~0" and
// "~1" for "~" and "/") selects, or null when it selects nothing. Never throws.
[[nodiscard]] json::Value* at_pointer(json::Value& root, std::string_view pointer);

// ResponseParseError carrying the reading error's text.
[[nodiscard]] Error parse_error(const Error& reading);

}  // namespace sdk_core::tavik::models::stock

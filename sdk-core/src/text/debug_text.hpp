// The debug form of a text: the escaping that record texts and the value
// descriptions of reading errors share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdk_core::text {

// The Unicode version of the escaping tables.
[[nodiscard]] std::string_view unicode_version() noexcept;

// True for a code point written as \u{...}: Grapheme_Extend, and the general categories
// Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other than the space.
[[nodiscard]] bool escaped_as_code_point(char32_t c) noexcept;

// Appends the text with \" \\ \n \r \t \0 and \u{hex} escapes, without the quotes;
// each ill-formed UTF-8 sequence appears as U+FFFD.
void append_debug_escaped(std::string& out, std::string_view text);

}  // namespace sdk_core::text

// UTF-8 helpers and the debug form of a text: the escaping that record texts and the value
// descriptions of reading errors share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdk_core::text {

// The Unicode version of the escaping tables.
[[nodiscard]] std::string_view unicode_version() noexcept;

// Decodes the UTF-8 sequence at `pos` and advances past it; a byte that starts no valid
// sequence gives U+FFFD and advances by one byte.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

void append_utf8(std::string& out, char32_t c);

// True for a code point written as \u{...}: Grapheme_Extend, and the general categories
// Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other than the space.
[[nodiscard]] bool escaped_as_code_point(char32_t c) noexcept;

// Appends the text with \" \\ \n \r \t \0 and \u{hex} escapes, without the quotes;
// malformed UTF-8 appears as U+FFFD.
void append_debug_escaped(std::string& out, std::string_view text);

}  // namespace sdk_core::text

// UTF-8 decoding and checks for text that comes from outside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdk_core::text {

// Length of the well-formed sequence at `pos`, or the length of the maximal ill-formed prefix
// there, negated (at least one byte). Overlong forms, surrogates and code points above U+10FFFF
// are ill-formed.
[[nodiscard]] int sequence_at(std::string_view bytes, std::size_t pos) noexcept;

// Decodes the code point at `pos` and advances past it; an ill-formed sequence gives U+FFFD
// and advances past its maximal prefix.
[[nodiscard]] char32_t next_code_point(std::string_view bytes, std::size_t& pos) noexcept;

void append_utf8(std::string& out, char32_t c);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes as UTF-8 text, each maximal ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace sdk_core::text

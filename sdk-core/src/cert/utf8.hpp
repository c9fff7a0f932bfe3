// Strict UTF-8 decoding (no overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sdk_core::cert::utf8 {

// Decodes the character at `pos` and moves past it; on ill-formed input returns none and
// moves past one octet.
inline std::optional<char32_t> next(std::span<const std::uint8_t> s, std::size_t& pos) {
    const std::uint8_t b0 = s[pos++];
    if (b0 < 0x80) return b0;
    std::size_t extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - pos < extra) return std::nullopt;
    for (std::size_t i = 0; i < extra; ++i) {
        if ((s[pos + i] & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (s[pos + i] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += extra;
    return cp;
}

inline bool valid(std::span<const std::uint8_t> s) {
    for (std::size_t pos = 0; pos < s.size();) {
        if (!next(s, pos)) return false;
    }
    return true;
}

}  // namespace sdk_core::cert::utf8

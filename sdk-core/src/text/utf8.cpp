/*
 * Decodes, checks, repairs and encodes UTF-8. sequence_at is the single validator: it returns the
 * length of a well-formed sequence at pos, or minus the number of bytes to skip as one bad
 * sequence. next_code_point, is_valid_utf8 and utf8_lossy all step by its result, so they agree on
 * where each sequence ends.
 */
#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace sdk_core::text {

// pos must be inside s. The special lead bytes narrow only the second byte's range, which excludes
// overlong forms, surrogates and values above U+10FFFF. A bad or missing byte at index i returns
// -i, so the valid prefix counts as one error: "\xE5\xA7" at the end gives -2, while
// "\xED\xA0\x80" gives -1 and each later byte is then an invalid lead.
int sequence_at(std::string_view s, std::size_t pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return 1;
    int length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        const std::size_t at = pos + static_cast<std::size_t>(i);
        if (at >= s.size()) return -i;
        const std::uint8_t b = byte(at);
        if (b < low || b > high) return -i;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept {
    const int n = sequence_at(s, pos);
    if (n < 0) {
        // One U+FFFD per bad sequence, advancing past the bytes that sequence_at rejected
        // together.
        pos += static_cast<std::size_t>(-n);
        return 0xFFFD;
    }
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(s[pos + static_cast<std::size_t>(i)]); };
    char32_t c = 0;
    switch (n) {
        case 1: c = byte(0); break;
        case 2: c = byte(0) & 0x1Fu; break;
        case 3: c = byte(0) & 0x0Fu; break;
        default: c = byte(0) & 0x07u; break;
    }
    // Each continuation byte adds six bits below those already taken from the lead.
    for (int i = 1; i < n; ++i) c = (c << 6) | (byte(i) & 0x3Fu);
    pos += static_cast<std::size_t>(n);
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Runs of ASCII, the bulk of every message, are passed eight bytes at a time.
bool is_valid_utf8(std::string_view bytes) noexcept {
    // A word whose bytes all lack the high bit is all ASCII, whatever the byte order. A word with
    // any other byte falls back to sequence_at from its first byte.
    constexpr std::uint64_t kHighBits = 0x8080808080808080U;
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::uint64_t word = 0;
        if (bytes.size() - pos >= sizeof word) {
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if ((word & kHighBits) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        const int n = sequence_at(bytes, pos);
        if (n < 0) return false;
        pos += static_cast<std::size_t>(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const int n = sequence_at(bytes, pos);
        if (n > 0) {
            out.append(bytes.substr(pos, static_cast<std::size_t>(n)));
            pos += static_cast<std::size_t>(n);
        } else {
            out.append("\xEF\xBF\xBD");
            pos += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

}  // namespace sdk_core::text

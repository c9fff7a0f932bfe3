/*
 * Encodes bytes as padded Base64 text and decodes such text strictly. Encoding sizes the output
 * once, converts whole three-byte groups through a table of 4096 character pairs (two look-ups per
 * group), then writes a one- or two-byte tail with '=' padding. Decoding uses a reverse table and
 * refuses any length that is not a multiple of four, any character outside the alphabet, and '='
 * anywhere but the last two places of the final group.
 */
#include "base64.hpp"

#include <array>

namespace sdk_core::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every octet outside the alphabet maps to -1, '=' included, so decode has to recognise padding
// before it consults this table.
constexpr std::array<std::int8_t, 256> make_reverse() {
    std::array<std::int8_t, 256> r{};
    r.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return r;
}
constexpr auto kReverse = make_reverse();

// Two output characters per 12 input bits: one table look-up per pair instead of per character.
constexpr std::array<std::array<char, 2>, 4096> make_pairs() {
    std::array<std::array<char, 2>, 4096> pairs{};
    // Index i holds 12 bits: the high six pick the first character and the low six the second, so
    // i = 4095 gives index 63 twice.
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return pairs;
}
constexpr auto kPairs = make_pairs();

}  // namespace

void encode_to(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    // Four characters for each started group of three bytes, e.g. 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters. Appending behind `start` keeps text already in `out`.
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* to = out.data() + start;
    const std::uint8_t* from = bytes.data();
    const std::uint8_t* const whole_end = from + bytes.size() / 3 * 3;
    for (; from != whole_end; from += 3, to += 4) {
        // The 24-bit group splits into two 12-bit halves, one pair look-up each.
        const std::uint32_t v = (std::uint32_t{from[0]} << 16) | (std::uint32_t{from[1]} << 8) | from[2];
        const auto& high = kPairs[v >> 12];
        const auto& low = kPairs[v & 0xFFF];
        to[0] = high[0];
        to[1] = high[1];
        to[2] = low[0];
        to[3] = low[1];
    }
    const std::size_t rest = bytes.size() % 3;
    if (rest == 0) return;
    // Missing bytes count as zero, so the last real character carries only the bits that exist and
    // '=' fills the rest.
    const std::uint32_t v = (std::uint32_t{from[0]} << 16) | (rest == 2 ? std::uint32_t{from[1]} << 8 : 0U);
    to[0] = kAlphabet[(v >> 18) & 63];
    to[1] = kAlphabet[(v >> 12) & 63];
    to[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    to[3] = '=';
}

void encode_to(std::string& out, std::string_view bytes) {
    encode_to(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    encode_to(out, bytes);
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // '=' is accepted only in the final group and only at positions 2 or 3.
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++pad;
                // A pad still shifts, so `v` stays aligned to 24 bits and the bytes below come
                // from the same positions.
                v <<= 6;
                continue;
            }
            const auto d = kReverse[static_cast<unsigned char>(c)];
            // A real character after a pad fails, as in "Zm=9".
            if (d < 0 || pad > 0) return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        // One pad drops the last byte, two pads drop the last two.
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace sdk_core::base64

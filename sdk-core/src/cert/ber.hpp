// A reader of BER-encoded values (definite and indefinite lengths; DER is a special case).
// It never reads outside its input and refuses values nested deeper than kMaxDepth, so
// damaged or crafted input ends in a DecodeError.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cert/secure_bytes.hpp"

namespace sdk_core::cert::ber {

using Bytes = std::span<const std::uint8_t>;

struct DecodeError {
    std::string what;
    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

inline std::unexpected<DecodeError> fail(std::string what) { return std::unexpected(DecodeError{std::move(what)}); }

inline constexpr unsigned kMaxDepth = 64;

enum class Class : std::uint8_t { Universal = 0, Application = 1, Context = 2, Private = 3 };

namespace tag {
inline constexpr std::uint32_t Integer = 2;
inline constexpr std::uint32_t BitString = 3;
inline constexpr std::uint32_t OctetString = 4;
inline constexpr std::uint32_t Null = 5;
inline constexpr std::uint32_t ObjectIdentifier = 6;
inline constexpr std::uint32_t Utf8String = 12;
inline constexpr std::uint32_t Sequence = 16;
inline constexpr std::uint32_t Set = 17;
inline constexpr std::uint32_t PrintableString = 19;
inline constexpr std::uint32_t TeletexString = 20;
inline constexpr std::uint32_t Ia5String = 22;
inline constexpr std::uint32_t UtcTime = 23;
inline constexpr std::uint32_t GeneralizedTime = 24;
inline constexpr std::uint32_t BmpString = 30;
}  // namespace tag

struct Element {
    Class cls = Class::Universal;
    bool constructed = false;
    std::uint32_t number = 0;
    Bytes content;   // for an indefinite length: the octets before the end-of-contents marker
    Bytes encoding;  // identifier, length, content (and end-of-contents marker)
    unsigned depth = 0;

    [[nodiscard]] bool is(Class c, std::uint32_t n) const noexcept { return cls == c && number == n; }
};

// An object identifier held as its content octets (checked well-formed when decoded).
struct Oid {
    std::vector<std::uint8_t> content;
    [[nodiscard]] Bytes view() const noexcept { return content; }
    friend bool operator==(const Oid&, const Oid&) = default;
};

// An object identifier known at compile time.
struct OidConst {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t size = 0;
    [[nodiscard]] constexpr Bytes view() const noexcept { return {bytes.data(), size}; }
};

consteval OidConst make_oid(std::string_view dotted) {
    std::array<std::uint64_t, 16> arcs{};
    std::size_t count = 0;
    std::uint64_t value = 0;
    for (char c : dotted) {
        if (c == '.') {
            arcs[count++] = value;
            value = 0;
        } else {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    arcs[count++] = value;
    OidConst out;
    auto put = [&out](std::uint64_t v) {
        std::array<std::uint8_t, 10> tmp{};
        std::size_t n = 0;
        do {
            tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n > 0) {
            --n;
            out.bytes[out.size++] = static_cast<std::uint8_t>(tmp[n] | (n > 0 ? 0x80 : 0));
        }
    };
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < count; ++i) put(arcs[i]);
    return out;
}

[[nodiscard]] inline bool operator==(const Oid& a, const OidConst& b) noexcept {
    return std::ranges::equal(a.view(), b.view());
}

// Walks the values that stand one after another in some octets.
class Reader {
public:
    explicit Reader(Bytes input, unsigned depth = 0) noexcept : input_(input), depth_(depth) {}
    // The values inside a constructed element.
    static Decoded<Reader> inside(const Element& e);

    [[nodiscard]] bool at_end() const noexcept { return pos_ >= input_.size(); }
    // Whether the next value has this class and number (false at the end or on bad input).
    [[nodiscard]] bool next_is(Class c, std::uint32_t number) const;

    Decoded<Element> any();
    Decoded<Element> element(Class c, std::uint32_t number);
    Decoded<Reader> sequence();
    Decoded<Reader> set();
    Decoded<Reader> explicit_context(std::uint32_t number);
    Decoded<Oid> oid();
    Decoded<std::uint64_t> integer(std::uint64_t max);
    Decoded<SecureBytes> octet_string();
    Decoded<void> null();
    // Fails when values are left unread.
    [[nodiscard]] Decoded<void> end() const;

private:
    Bytes input_;
    std::size_t pos_ = 0;
    unsigned depth_ = 0;
};

// Decodes the input as one complete value: octets left after it are an error.
Decoded<Element> complete(Bytes input);

// The octets of a string value: the content of the primitive form, or the segments of the
// constructed form joined in order.
Decoded<SecureBytes> string_octets(const Element& e);
// A non-negative INTEGER no larger than max.
Decoded<std::uint64_t> to_unsigned(const Element& e, std::uint64_t max);
Decoded<Oid> to_oid(const Element& e);

// Arcs longer than this are refused by `dotted`: no registered identifier comes near it, and
// the decimal conversion costs time growing with the square of an arc's length.
inline constexpr std::size_t kMaxArcOctets = 64;

// Dotted decimal form of a well-formed object identifier; fails on an arc over kMaxArcOctets.
[[nodiscard]] Decoded<std::string> dotted(Bytes oid_content);
// A big-endian unsigned number whose digits each carry `bits` bits (the low bits of each
// octet), written in decimal without leading zeros; no digits give "0".
[[nodiscard]] std::string decimal(Bytes digits, unsigned bits = 8);

}  // namespace sdk_core::cert::ber

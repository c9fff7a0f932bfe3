/*
 * Decodes BER values. parse reads one identifier, length and content, recursing into
 * indefinite-length values to find their end-of-contents marker, and returns an Element whose
 * content and encoding are views into the input, so the input must outlive them. Reader steps
 * through consecutive values with a position and a depth; nested Readers add one to the depth, so
 * kMaxDepth holds across them. Its typed methods check a tag and hand the element to the
 * converters for integers, object identifiers and strings. dotted and decimal turn object
 * identifier contents into text.
 */
#include "cert/ber.hpp"

#include <limits>

#include <openssl/crypto.h>

namespace sdk_core::cert {

// Null or zero-sized buffers are skipped, so callers may pass an empty one.
void detail::wipe(void* p, std::size_t n) noexcept {
    if (p != nullptr && n != 0) OPENSSL_cleanse(p, n);
}

}  // namespace sdk_core::cert

namespace sdk_core::cert::ber {
namespace {

// Reads the value that starts at `pos` and moves `pos` past it.
Decoded<Element> parse(Bytes in, std::size_t& pos, unsigned depth) {
    // Depths 0 to kMaxDepth pass, so the 66th nested level fails here instead of recursing
    // further.
    if (depth > kMaxDepth) return fail("nested too deeply");
    const std::size_t start = pos;
    if (pos >= in.size()) return fail("truncated identifier");
    const std::uint8_t first = in[pos++];
    Element e;
    e.cls = static_cast<Class>(first >> 6);
    e.constructed = (first & 0x20) != 0;
    e.number = first & 0x1Fu;
    e.depth = depth;
    // Low bits 0x1F mean the number follows in base-128 octets, e.g. 1F 81 00 gives 1 then (1 <<
    // 7) | 0 = 128.
    if (e.number == 0x1F) {
        e.number = 0;
        for (bool more = true; more;) {
            if (pos >= in.size()) return fail("truncated identifier");
            const std::uint8_t b = in[pos++];
            // A leading 0x80 would add a zero digit in front of the number.
            if (e.number == 0 && b == 0x80) return fail("padded tag number");
            // Checked before the shift, so the number never wraps.
            if (e.number > (std::numeric_limits<std::uint32_t>::max() >> 7)) return fail("tag number too large");
            e.number = (e.number << 7) | (b & 0x7Fu);
            more = (b & 0x80) != 0;
        }
    }
    // Universal 0 is end-of-contents; it is valid only as the 00 00 pair that the indefinite loop
    // below consumes itself.
    if (e.cls == Class::Universal && e.number == 0) return fail("unexpected end-of-contents");
    if (pos >= in.size()) return fail("truncated length");
    const std::uint8_t l = in[pos++];
    if (l == 0x80) {
        if (!e.constructed) return fail("indefinite length on a primitive value");
        const std::size_t content_start = pos;
        for (;;) {
            // Children are parsed and skipped until two zero octets stand where a child would
            // begin. content stops before them, while pos, and with it encoding, moves past them.
            if (in.size() - pos >= 2 && in[pos] == 0 && in[pos + 1] == 0) {
                e.content = in.subspan(content_start, pos - content_start);
                pos += 2;
                break;
            }
            if (pos >= in.size()) return fail("missing end-of-contents");
            if (auto child = parse(in, pos, depth + 1); !child) return std::unexpected(std::move(child.error()));
        }
    } else {
        std::size_t len = l;
        // Long form: the low seven bits count the length octets, e.g. 82 01 00 gives 256.
        if (l > 0x80) {
            const unsigned n = l & 0x7Fu;
            if (n == 0x7F) return fail("reserved length form");
            len = 0;
            for (unsigned i = 0; i < n; ++i) {
                if (pos >= in.size()) return fail("truncated length");
                if (len > (std::numeric_limits<std::size_t>::max() >> 8)) return fail("length too large");
                len = (len << 8) | in[pos++];
            }
        }
        // Compared against the octets that remain, not pos + len, so a huge length cannot wrap.
        if (len > in.size() - pos) return fail("content longer than its input");
        e.content = in.subspan(pos, len);
        pos += len;
    }
    e.encoding = in.subspan(start, pos - start);
    return e;
}

// Recursion is bounded because Reader::inside adds one to the depth and every parse checks
// kMaxDepth.
Decoded<void> append_segments(const Element& e, SecureBytes& out) {
    if (!e.constructed) {
        out.insert(out.end(), e.content.begin(), e.content.end());
        return {};
    }
    auto r = Reader::inside(e);
    if (!r) return std::unexpected(std::move(r.error()));
    while (!r->at_end()) {
        auto seg = r->any();
        if (!seg) return std::unexpected(std::move(seg.error()));
        // Segments of a constructed string are OCTET STRINGs, whatever the outer type.
        if (!seg->is(Class::Universal, tag::OctetString)) return fail("bad string segment");
        if (auto ok = append_segments(*seg, out); !ok) return ok;
    }
    return {};
}

}  // namespace

// The child Reader starts one level deeper than the element.
Decoded<Reader> Reader::inside(const Element& e) {
    if (!e.constructed) return fail("expected a constructed value");
    return Reader(e.content, e.depth + 1);
}

// Works on a copy of the position, so nothing is consumed.
bool Reader::next_is(Class c, std::uint32_t number) const {
    std::size_t p = pos_;
    auto e = parse(input_, p, depth_);
    return e && e->is(c, number);
}

Decoded<Element> Reader::any() { return parse(input_, pos_, depth_); }

// The value is consumed even when its tag does not match, so after this failure the Reader has
// moved past it.
Decoded<Element> Reader::element(Class c, std::uint32_t number) {
    auto e = any();
    if (e && !e->is(c, number)) return fail("unexpected tag");
    return e;
}

Decoded<Reader> Reader::sequence() {
    auto e = element(Class::Universal, tag::Sequence);
    if (!e) return std::unexpected(std::move(e.error()));
    return inside(*e);
}

Decoded<Reader> Reader::set() {
    auto e = element(Class::Universal, tag::Set);
    if (!e) return std::unexpected(std::move(e.error()));
    return inside(*e);
}

Decoded<Reader> Reader::explicit_context(std::uint32_t number) {
    auto e = element(Class::Context, number);
    if (!e) return std::unexpected(std::move(e.error()));
    return inside(*e);
}

Decoded<Oid> Reader::oid() {
    auto e = element(Class::Universal, tag::ObjectIdentifier);
    if (!e) return std::unexpected(std::move(e.error()));
    return to_oid(*e);
}

Decoded<std::uint64_t> Reader::integer(std::uint64_t max) {
    auto e = element(Class::Universal, tag::Integer);
    if (!e) return std::unexpected(std::move(e.error()));
    return to_unsigned(*e, max);
}

Decoded<SecureBytes> Reader::octet_string() {
    auto e = element(Class::Universal, tag::OctetString);
    if (!e) return std::unexpected(std::move(e.error()));
    return string_octets(*e);
}

Decoded<void> Reader::null() {
    auto e = element(Class::Universal, tag::Null);
    if (!e) return std::unexpected(std::move(e.error()));
    // NULL must be primitive with empty content.
    if (e->constructed || !e->content.empty()) return fail("bad NULL");
    return {};
}

Decoded<void> Reader::end() const {
    if (!at_end()) return fail("unexpected trailing value");
    return {};
}

Decoded<Element> complete(Bytes input) {
    std::size_t pos = 0;
    auto e = parse(input, pos, 0);
    // A value that parses but leaves octets behind still fails.
    if (e && pos != input.size()) return fail("octets after the value");
    return e;
}

Decoded<SecureBytes> string_octets(const Element& e) {
    SecureBytes out;
    out.reserve(e.content.size());
    if (auto ok = append_segments(e, out); !ok) return std::unexpected(std::move(ok.error()));
    return out;
}

// A leading zero octet is allowed, so 00 80 gives 128, while a lone 80 counts as negative; a ninth
// significant octet trips the shift check.
Decoded<std::uint64_t> to_unsigned(const Element& e, std::uint64_t max) {
    if (e.constructed || e.content.empty()) return fail("bad INTEGER");
    if ((e.content[0] & 0x80) != 0) return fail("negative INTEGER");
    std::uint64_t v = 0;
    for (std::uint8_t b : e.content) {
        if (v > (std::numeric_limits<std::uint64_t>::max() >> 8)) return fail("INTEGER out of range");
        v = (v << 8) | b;
    }
    if (v > max) return fail("INTEGER out of range");
    return v;
}

Decoded<Oid> to_oid(const Element& e) {
    if (e.constructed || e.content.empty()) return fail("bad OBJECT IDENTIFIER");
    const Bytes c = e.content;
    // A set top bit on the last octet would leave the final arc unterminated.
    if ((c.back() & 0x80) != 0) return fail("bad OBJECT IDENTIFIER");
    bool arc_start = true;
    std::size_t first_arc_len = 0;
    bool in_first = true;
    for (std::uint8_t b : c) {
        // 0x80 at the start of an arc is a zero padding digit.
        if (arc_start && b == 0x80) return fail("bad OBJECT IDENTIFIER");
        if (in_first) ++first_arc_len;
        arc_start = (b & 0x80) == 0;
        if (arc_start) in_first = false;
    }
    // The first arc pair is split arithmetically, so it has to fit in 64 bits.
    if (first_arc_len > 9) return fail("bad OBJECT IDENTIFIER");
    return Oid{{c.begin(), c.end()}};
}

Decoded<std::string> dotted(Bytes c) {
    std::string out;
    std::size_t i = 0;
    bool first = true;
    while (i < c.size()) {
        std::size_t j = i;
        while (j < c.size() && (c[j] & 0x80) != 0) ++j;
        if (j < c.size()) ++j;
        const Bytes arc = c.subspan(i, j - i);
        if (arc.size() > kMaxArcOctets) return fail("OBJECT IDENTIFIER arc too long");
        if (first) {
            std::uint64_t v = 0;
            for (std::uint8_t b : arc) v = (v << 7) | (b & 0x7Fu);
            // The first arc holds 40 * first + second: 42 gives "1.2", and 88 37 gives 1079, top
            // 2, so "2.999".
            const std::uint64_t top = v < 40 ? 0 : (v < 80 ? 1 : 2);
            out += std::to_string(top) + "." + std::to_string(v - top * 40);
            first = false;
        } else {
            out += '.';
            // Later arcs carry seven bits per octet.
            out += decimal(arc, 7);
        }
        i = j;
    }
    return out;
}

// Builds the number in base-10^9 limbs, multiplying by 2^bits and adding each digit; with at most
// eight bits, a limb shifted left stays far below 2^64. Digits 01 00 give 1, then 256.
std::string decimal(Bytes digits, unsigned bits) {
    constexpr std::uint32_t kBase = 1'000'000'000;
    const std::uint32_t mask = (1u << bits) - 1;
    std::vector<std::uint32_t> limbs;  // little-endian, base 10^9
    for (std::uint8_t d : digits) {
        std::uint64_t carry = d & mask;
        for (auto& limb : limbs) {
            const std::uint64_t v = (std::uint64_t{limb} << bits) + carry;
            limb = static_cast<std::uint32_t>(v % kBase);
            carry = v / kBase;
        }
        while (carry != 0) {
            limbs.push_back(static_cast<std::uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }
    if (limbs.empty()) return "0";
    std::string out = std::to_string(limbs.back());
    // Lower limbs are padded to nine digits, so limbs [5, 1] give "1000000005".
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
        const std::string part = std::to_string(*it);
        out.append(9 - part.size(), '0');
        out += part;
    }
    return out;
}

}  // namespace sdk_core::cert::ber

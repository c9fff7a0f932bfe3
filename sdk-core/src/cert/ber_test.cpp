/*
 * Tests the BER reader against hand-written encodings: parsing a whole element with complete,
 * reading a SEQUENCE's contents through Reader::inside, integers bounded by a maximum, object
 * identifiers and their dotted text, and the decimal text of unsigned big-endian octets. Each
 * table pairs raw octets with the value wanted or with refusal. Malformed or too-deep input must
 * fail rather than be read past its end.
 */
#include "cert/ber.hpp"

#include <gtest/gtest.h>

#include "cert/test_fixtures.hpp"

namespace sdk_core::cert::ber {
namespace {

using fixtures::Bytes;

// Copies secure octets into plain Bytes so EXPECT_EQ can compare them with a case's expected
// octets.
Bytes plain(const SecureBytes& b) { return Bytes(b.begin(), b.end()); }

TEST(BerReader, ReadsDefiniteIndefiniteAndSegmentedValues) {
    struct Case {
        std::string name;
        Bytes input;
        Bytes octets;  // of the OCTET STRING inside the SEQUENCE
    };
    // Long length: 0x81 says one length octet follows, so the SEQUENCE's length is 6; 0x82 0x00
    // 0x02 gives the inner string a length of 2, in more octets than needed. Segmented: an
    // indefinite constructed string (0x24 0x80) holds 'a' and a definite constructed segment
    // holding 'b'. Each indefinite level closes with 0x00 0x00, and the reader must join the
    // segments into "ab".
    const Case cases[] = {
        {"short length", {0x30, 0x04, 0x04, 0x02, 'a', 'b'}, {'a', 'b'}},
        {"long length", {0x30, 0x81, 0x06, 0x04, 0x82, 0x00, 0x02, 'a', 'b'}, {'a', 'b'}},
        {"indefinite sequence", {0x30, 0x80, 0x04, 0x01, 'a', 0x00, 0x00}, {'a'}},
        {"segmented string",
         {0x30, 0x80, 0x24, 0x80, 0x04, 0x01, 'a', 0x24, 0x03, 0x04, 0x01, 'b', 0x00, 0x00, 0x00, 0x00},
         {'a', 'b'}},
        {"empty string", {0x30, 0x02, 0x04, 0x00}, {}},
        {"length in more octets than needed", {0x30, 0x85, 0, 0, 0, 0, 0x03, 0x04, 0x01, 'a'}, {'a'}},
    };
    for (const auto& c : cases) {
        // The whole input must be one element, so its encoding must span every octet,
        // end-of-contents octets included.
        auto top = complete(c.input);
        ASSERT_TRUE(top.has_value()) << c.name << ": " << top.error().what;
        EXPECT_EQ(top->encoding.size(), c.input.size()) << c.name;
        auto r = Reader::inside(*top);
        ASSERT_TRUE(r.has_value()) << c.name;
        auto s = r->octet_string();
        ASSERT_TRUE(s.has_value()) << c.name << ": " << s.error().what;
        EXPECT_EQ(plain(*s), c.octets) << c.name;
        // After the one string, the contents must be used up.
        EXPECT_TRUE(r->end().has_value()) << c.name;
    }
}

TEST(BerReader, RefusesMalformedInputWithoutReadingPastIt) {
    // 0x89 announces nine length octets, more than 64 bits. 0xFF is BER's reserved length form.
    // 0x80, the indefinite form, is allowed only on a constructed tag. 0x1F starts a multi-octet
    // tag number; here it either ends with its continuation bit still set, starts with a zero
    // group (0x80), or reaches 39 bits.
    const std::pair<std::string, Bytes> cases[] = {
        {"empty", {}},
        {"identifier only", {0x30}},
        {"content beyond the input", {0x04, 0x05, 'a'}},
        {"length beyond the input", {0x04, 0x84, 0xFF, 0xFF}},
        {"length wider than memory", {0x04, 0x89, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'a'}},
        {"reserved length", {0x04, 0xFF}},
        {"indefinite primitive", {0x04, 0x80, 0x00, 0x00}},
        {"missing end-of-contents", {0x30, 0x80, 0x04, 0x00}},
        {"lone end-of-contents", {0x00, 0x00}},
        {"trailing octet", {0x05, 0x00, 0x00}},
        {"unterminated tag number", {0x1F, 0x81}},
        {"padded tag number", {0x1F, 0x80, 0x01, 0x00}},
        {"tag number too large", {0x1F, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}},
    };
    // Each must be refused by complete alone, before any Reader exists.
    for (const auto& [name, input] : cases) EXPECT_FALSE(complete(input).has_value()) << name;
}

TEST(BerReader, RefusesDeepNestingInsteadOfOverflowingTheStack) {
    Bytes bomb;
    // 400,000 octets of nested indefinite SEQUENCE headers that are never closed; a parser using
    // one stack frame per level would exhaust the stack.
    for (int i = 0; i < 200000; ++i) bomb.insert(bomb.end(), {0x30, 0x80});
    EXPECT_FALSE(complete(bomb).has_value());

    Bytes segments;  // a constructed string nested far too deep, with definite lengths
    Bytes inner{0x04, 0x01, 'x'};
    // Each pass wraps the element in a definite-length constructed OCTET STRING, for twice
    // kMaxDepth levels in all.
    for (unsigned i = 0; i < 2 * kMaxDepth; ++i) inner = fixtures::der::tlv(0x24, inner);
    auto e = complete(inner);
    ASSERT_TRUE(e.has_value());
    // complete accepts the element, but gathering its segments must stop at the depth limit.
    EXPECT_FALSE(string_octets(*e).has_value());

    Bytes ok{0x04, 0x01, 'x'};  // nesting within the limit is read
    for (unsigned i = 0; i < 10; ++i) ok = fixtures::der::tlv(0x24, ok);
    auto fine = complete(ok);
    ASSERT_TRUE(fine.has_value());
    ASSERT_TRUE(string_octets(*fine).has_value());
    EXPECT_EQ(plain(*string_octets(*fine)), Bytes{'x'});
}

TEST(BerReader, IntegersAndObjectIdentifiers) {
    // Each row holds the encoding, the largest value allowed, and the value wanted or nullopt for
    // refusal. 0x00 0xFF is 255 behind a sign octet; 0x01 0x00 is 256, above the maximum; 0xFF
    // alone is negative; empty content is no integer. Nine octets, 0x00 then eight 0xFF, are
    // exactly UINT64_MAX, and 0x01 followed by eight zeros is 2^64.
    const std::tuple<Bytes, std::uint64_t, std::optional<std::uint64_t>> integers[] = {
        {{0x02, 0x01, 0x00}, 255, 0},
        {{0x02, 0x01, 0x03}, 255, 3},
        {{0x02, 0x02, 0x00, 0xFF}, 255, 255},
        {{0x02, 0x02, 0x01, 0x00}, 255, std::nullopt},  // 256
        {{0x02, 0x01, 0xFF}, 255, std::nullopt},        // -1
        {{0x02, 0x00}, 255, std::nullopt},
        {{0x02, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, UINT64_MAX, UINT64_MAX},
        {{0x02, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, UINT64_MAX, std::nullopt},
    };
    for (const auto& [input, max, want] : integers) {
        Reader r(input);
        auto v = r.integer(max);
        // Presence is compared on its own, so a wrongly accepted or wrongly refused row fails even
        // when there is no value to compare.
        EXPECT_EQ(v.has_value(), want.has_value());
        if (v && want) {
            EXPECT_EQ(*v, *want);
        }
    }

    // Each row round-trips through the fixture encoder. For 2.999.3 the first two arcs fold into
    // 40·2+999 = 1079, which takes two octets.
    const std::pair<Bytes, std::string> oids[] = {
        {fixtures::der::oid("1.2.840.113549.1.9.1"), "1.2.840.113549.1.9.1"},
        {fixtures::der::oid("0.9.2342.19200300.100.1.25"), "0.9.2342.19200300.100.1.25"},
        {fixtures::der::oid("2.5.4.97"), "2.5.4.97"},
        {fixtures::der::oid("2.999.3"), "2.999.3"},
        // An arc wider than 64 bits (a UUID arc).
        {{0x06, 0x0F, 0x69, 0x83, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         "2.25.9903520314283042199192993791"},
    };
    for (const auto& [input, want] : oids) {
        Reader r(input);
        auto oid = r.oid();
        ASSERT_TRUE(oid.has_value()) << want;
        // A refused OID shows as <refused> in the failure output rather than as an empty string.
        EXPECT_EQ(dotted(oid->view()).value_or("<refused>"), want);
    }
    const Oid data{{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}};
    // Oid compares its content octets with the encoding make_oid builds from the dotted text.
    EXPECT_TRUE(data == make_oid("1.2.840.113549.1.7.1"));
    EXPECT_FALSE(data == make_oid("1.2.840.113549.1.7.6"));
    // Refused: empty content, a last octet with its continuation bit still set, and a
    // subidentifier padded with a leading 0x80 group.
    for (const Bytes& bad : {Bytes{0x06, 0x00}, Bytes{0x06, 0x02, 0x2A, 0x86}, Bytes{0x06, 0x02, 0x80, 0x01}}) {
        Reader r(bad);
        EXPECT_FALSE(r.oid().has_value());
    }
}

TEST(BerReader, DecimalOfAnyLength) {
    // Octets are read as an unsigned big-endian number of any length. Empty input and 0x00 both
    // give 0, the leading zero of 0x00 0x80 is ignored, and twenty 0xFF octets give 2^160 − 1.
    const std::pair<Bytes, std::string> cases[] = {
        {{}, "0"},
        {{0x00}, "0"},
        {{0x01, 0x00}, "256"},
        {{0x00, 0x80}, "128"},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "9223372036854775807"},
        {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615"},
        {{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, "18446744073709551616"},
        {Bytes(20, 0xFF), "1461501637330902918203684832716283019655932542975"},
        {{0x3B, 0x9A, 0xCA, 0x00}, "1000000000"},
    };
    for (const auto& [digits, want] : cases) EXPECT_EQ(decimal(digits), want);
}

}  // namespace
}  // namespace sdk_core::cert::ber

/*
 * Tests name_text and read_time on DER built with fixtures helpers. pair, rdn and name wrap the
 * helpers into a type-and-value SEQUENCE, a SET of those and a SEQUENCE of RDNs. Each table case
 * is decoded and compared with the exact expected text or instant, and one test builds an
 * identifier arc at and beyond the 64-octet limit.
 */
#include "cert/x509.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include "cert/test_fixtures.hpp"

namespace sdk_core::cert::x509 {
namespace {

namespace der = fixtures::der;
using fixtures::Bytes;

// Universal tag numbers of the string types; BMPString and UniversalString are never plain text
// and exercise the hex form.
constexpr std::uint8_t kUtf8 = 0x0C;
constexpr std::uint8_t kPrintable = 0x13;
constexpr std::uint8_t kTeletex = 0x14;
constexpr std::uint8_t kIa5 = 0x16;
constexpr std::uint8_t kUniversal = 0x1C;
constexpr std::uint8_t kBmp = 0x1E;

// A SEQUENCE of the OID and a string of the given tag carrying `value`.
Bytes pair(std::string_view oid, std::uint8_t type, std::string_view value) {
    return der::seq({der::oid(oid), der::string(type, value)});
}
Bytes rdn(std::initializer_list<Bytes> pairs) { return der::set(pairs); }
Bytes name(std::initializer_list<Bytes> rdns) { return der::seq(rdns); }

TEST(SubjectText, WritesNamesAsTheirStringForm) {
    // Cases cover RDN order and '+' joins, each escape position, control octets written as hex,
    // and each string type in its plain and hex forms. They also cover an unknown type, a
    // truncated UTF-8 "\xC3" and an INTEGER value, all written as hex.
    const std::pair<Bytes, std::string> cases[] = {
        {name({rdn({pair("2.5.4.6", kPrintable, "TW")}), rdn({pair("2.5.4.10", kUtf8, "Example")}),
               rdn({pair("2.5.4.3", kUtf8, "A123456789")})}),
         "CN=A123456789,O=Example,C=TW"},
        {name({rdn({pair("2.5.4.3", kUtf8, "A1"), pair("0.9.2342.19200300.100.1.1", kUtf8, "u")})}), "CN=A1+UID=u"},
        {name({}), ""},
        // Escapes.
        {name({rdn({pair("2.5.4.3", kUtf8, "#a#")})}), "CN=\\#a#"},
        {name({rdn({pair("2.5.4.3", kUtf8, " a b ")})}), "CN=\\ a b\\ "},
        {name({rdn({pair("2.5.4.3", kUtf8, " ")})}), "CN=\\ "},
        {name({rdn({pair("2.5.4.3", kUtf8, "a\"+,;<>\\=b")})}), "CN=a\\\"\\+\\,\\;\\<\\>\\\\=b"},
        {name({rdn({pair("2.5.4.3", kUtf8, std::string_view("a\x01\x1f\x7f\0", 5))})}), "CN=a\\01\\1f\\7f\\00"},
        {name({rdn({pair("2.5.4.3", kUtf8, "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E")})}),
         "CN=\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E"},
        // String types.
        {name({rdn({pair("2.5.4.3", kPrintable, "Example Co. (TW) 'x'+,-./:=?")})}),
         "CN=Example Co. (TW) 'x'\\+\\,-./:=?"},
        {name({rdn({pair("2.5.4.3", kPrintable, "a@b")})}), "2.5.4.3=#1303614062"},
        {name({rdn({pair("2.5.4.3", kTeletex, "tele")})}), "CN=tele"},
        {name({rdn({pair("2.5.4.3", kTeletex, "\xE9")})}), "2.5.4.3=#1401e9"},
        {name({rdn({pair("1.2.840.113549.1.9.1", kIa5, "a@b.c")})}), "EMAIL=a@b.c"},
        {name({rdn({pair("1.2.840.113549.1.9.1", kIa5, "\xC3\xA9")})}), "1.2.840.113549.1.9.1=#1602c3a9"},
        {name({rdn({pair("2.5.4.3", kUtf8, "\xC3")})}), "2.5.4.3=#0c01c3"},
        {name({rdn({pair("2.5.4.3", kBmp, std::string_view("\0A\0001", 4))})}), "2.5.4.3=#1e0400410031"},
        {name({rdn({pair("2.5.4.3", kUniversal, std::string_view("\0\0\0A", 4))})}), "2.5.4.3=#1c0400000041"},
        {name({rdn({pair("2.5.4.97", kUtf8, "VATTW-1")})}), "2.5.4.97=#0c0756415454572d31"},
        {name({rdn({der::seq({der::oid("2.5.4.3"), der::integer(5)})})}), "2.5.4.3=#020105"},
    };
    // The expected text is streamed on failure so the failing case can be found.
    for (const auto& [der_name, want] : cases) {
        auto text = name_text(der_name);
        ASSERT_TRUE(text.has_value()) << want;
        EXPECT_EQ(*text, want);
    }
}

// Every one of the 15 table entries must write value "v" under its short name.
TEST(SubjectText, ShortNamesOfTheUsualAttributeTypes) {
    const std::pair<std::string_view, std::string_view> types[] = {
        {"2.5.4.3", "CN"},        {"2.5.4.4", "SN"},        {"2.5.4.5", "SERIALNUMBER"},
        {"2.5.4.6", "C"},         {"2.5.4.7", "L"},         {"2.5.4.8", "ST"},
        {"2.5.4.9", "STREET"},    {"2.5.4.10", "O"},        {"2.5.4.11", "OU"},
        {"2.5.4.12", "TITLE"},    {"2.5.4.17", "POSTALCODE"}, {"2.5.4.42", "GIVENNAME"},
        {"1.2.840.113549.1.9.1", "EMAIL"}, {"0.9.2342.19200300.100.1.1", "UID"},
        {"0.9.2342.19200300.100.1.25", "DC"},
    };
    for (const auto& [oid, short_name] : types) {
        auto text = name_text(name({rdn({pair(oid, kUtf8, "v")})}));
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, std::string(short_name) + "=v");
    }
}

// An attribute type written in dotted decimal may have arcs of up to 64 octets; a longer arc
// (whose decimal conversion would cost time growing with the square of its length) makes the
// name unreadable.
TEST(SubjectText, IdentifierArcsOverSixtyFourOctetsAreRefused) {
    // 2.25 and then one arc of `octets` octets: 0xFF ... 0xFF 0x7F, that is 2^(7·octets) − 1.
    auto long_arc_type = [](std::size_t octets) {
        // 0x69 is 2·40+25, the first octet of an OID under 2.25.
        Bytes content{0x69};
        content.insert(content.end(), octets - 1, 0xFF);
        content.push_back(0x7F);
        return der::seq({der::tlv(0x06, content), der::string(kUtf8, "v")});
    };
    // BIGNUM builds 2^448 − 1 because it fits no integer type; "#0c0176" is UTF8String "v".
    BIGNUM* arc = BN_new();
    ASSERT_EQ(BN_set_bit(arc, 7 * 64), 1);
    ASSERT_EQ(BN_sub_word(arc, 1), 1);
    char* arc_text = BN_bn2dec(arc);
    const std::string sixty_four = std::string("2.25.") + arc_text + "=#0c0176";
    OPENSSL_free(arc_text);
    BN_free(arc);

    // Exactly 64 octets must still be readable.
    auto text = name_text(name({rdn({long_arc_type(64)})}));
    ASSERT_TRUE(text.has_value()) << text.error().what;
    EXPECT_EQ(*text, sixty_four);
    // One octet over the limit, and a far longer arc, must both fail.
    for (std::size_t octets : {65, 1000}) {
        EXPECT_FALSE(name_text(name({rdn({long_arc_type(octets)})})).has_value()) << octets;
    }
}

TEST(CertificateTime, ReadsUtcAndGeneralizedTime) {
    constexpr std::uint8_t kUtc = 0x17;
    constexpr std::uint8_t kGeneralized = 0x18;
    // 1950 gives a negative count of seconds and "49" maps to 2049. Failures include a missing
    // zone, month 13, 2023-02-29, hour 24, trailing text, an empty fraction and a one-digit
    // seconds field.
    const std::tuple<std::uint8_t, std::string_view, std::optional<Instant>> cases[] = {
        {kUtc, "240131155959Z", Instant{1706716799, 0}},
        {kUtc, "500101000000Z", Instant{-631152000, 0}},
        {kUtc, "491231235959Z", Instant{2524607999, 0}},
        {kUtc, "2401311559Z", Instant{1706716740, 0}},
        {kUtc, "240229120000Z", Instant{1709208000, 0}},
        {kGeneralized, "20500101000000Z", Instant{2524608000, 0}},
        {kGeneralized, "99991231235959Z", Instant{253402300799, 0}},
        {kGeneralized, "20240131155959.5Z", Instant{1706716799, 500000000}},
        {kGeneralized, "20240131235959+0800", Instant{1706716799, 0}},
        {kUtc, "240131155959", std::nullopt},
        {kUtc, "241331155959Z", std::nullopt},
        {kUtc, "230229120000Z", std::nullopt},
        {kUtc, "240131245959Z", std::nullopt},
        {kUtc, "240131155959Zx", std::nullopt},
        {kGeneralized, "20240131155959.Z", std::nullopt},
        {kGeneralized, "2024013115595Z", std::nullopt},
    };
    for (const auto& [type, text, want] : cases) {
        // Wraps the text in the time tag so read_time sees a complete element.
        const Bytes encoded = der::string(type, text);
        auto e = ber::complete(encoded);
        ASSERT_TRUE(e.has_value());
        auto t = read_time(*e);
        // Success must match the expectation; instants are compared only when both are present.
        EXPECT_EQ(t.has_value(), want.has_value()) << text;
        if (t && want) {
            EXPECT_EQ(*t, *want) << text;
        }
    }
}

}  // namespace
}  // namespace sdk_core::cert::x509

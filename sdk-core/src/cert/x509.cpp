/*
 * Reads a DER certificate into the serial number, the subject text and the end of validity, and
 * writes X.509 Names in their string form. read_certificate first has OpenSSL parse the whole
 * input as a certificate and requires it to consume every octet; it then walks the to-be-signed
 * part itself with ber::Reader, skipping fields it does not report. The subject in
 * read_certificate and the Name in name_text both go through rdns_text, which builds each RDN with
 * pair_text and joins the RDNs last first. read_time turns a UTCTime or GeneralizedTime into
 * seconds and nanoseconds since 1970-01-01 UTC, applying any zone offset.
 */
#include "cert/x509.hpp"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include <openssl/x509.h>

#include "cert/crypto.hpp"
#include "cert/try.hpp"
#include "cert/utf8.hpp"

namespace sdk_core::cert::x509 {
namespace {

using ber::Class;
using ber::Decoded;
using ber::Element;
using ber::fail;
using ber::Reader;
namespace tag = ber::tag;

struct AttributeName {
    ber::OidConst oid;
    std::string_view name;
};

// Shortest registered names of the usual attribute types, in upper case.
constexpr std::array<AttributeName, 15> kAttributeNames{{
    {ber::make_oid("2.5.4.3"), "CN"},
    {ber::make_oid("2.5.4.4"), "SN"},
    {ber::make_oid("2.5.4.5"), "SERIALNUMBER"},
    {ber::make_oid("2.5.4.6"), "C"},
    {ber::make_oid("2.5.4.7"), "L"},
    {ber::make_oid("2.5.4.8"), "ST"},
    {ber::make_oid("2.5.4.9"), "STREET"},
    {ber::make_oid("2.5.4.10"), "O"},
    {ber::make_oid("2.5.4.11"), "OU"},
    {ber::make_oid("2.5.4.12"), "TITLE"},
    {ber::make_oid("2.5.4.17"), "POSTALCODE"},
    {ber::make_oid("2.5.4.42"), "GIVENNAME"},
    {ber::make_oid("1.2.840.113549.1.9.1"), "EMAIL"},
    {ber::make_oid("0.9.2342.19200300.100.1.1"), "UID"},
    {ber::make_oid("0.9.2342.19200300.100.1.25"), "DC"},
}};

// Linear scan of the table; the empty view on no match is what makes pair_text choose the dotted,
// hex form.
std::string_view attribute_name(const ber::Oid& oid) {
    for (const auto& a : kAttributeNames) {
        if (oid == a.oid) return a.name;
    }
    return {};
}

// The PrintableString character set: letters, digits and the listed punctuation; any other octet,
// such as '@', sends the value to the hex form.
bool printable(std::uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
}

// TeletexString and IA5String count as plain only when every octet is below 0x80, so a Teletex
// "\xE9" is written as hex.
bool ascii(ber::Bytes s) {
    for (std::uint8_t c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Whether the value is a text the string form writes as it stands.
bool plain_text(const Element& value) {
    // Constructed or non-universal values are never plain text.
    if (value.cls != Class::Universal || value.constructed) return false;
    const ber::Bytes s = value.content;
    // Types not listed, such as BMPString or UniversalString, fall to default and are written as
    // hex.
    switch (value.number) {
        case tag::Utf8String: return utf8::valid(s);
        case tag::PrintableString:
            for (std::uint8_t c : s) {
                if (!printable(c)) return false;
            }
            return true;
        case tag::TeletexString:
        case tag::Ia5String: return ascii(s);
        default: return false;
    }
}

// '#' is escaped only as the first octet and a space only as the first or last one; the other
// specials are escaped anywhere. Controls and DEL become a backslash and two lowercase hex digits,
// so 0x01 becomes \01. Octets from 0x80 up pass through unchanged, which keeps valid UTF-8 as it
// is. A lone space is both first and last and gets one backslash.
void append_escaped(std::string& out, ber::Bytes s) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::uint8_t c = s[i];
        const bool first = i == 0;
        const bool last = i + 1 == s.size();
        if ((c == '#' && first) || (c == ' ' && (first || last)) || c == '"' || c == '+' || c == ',' ||
            c == ';' || c == '<' || c == '>' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += '\\';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Two lowercase hex digits per octet, with no separators.
void append_hex(std::string& out, ber::Bytes s) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::uint8_t c : s) {
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
}

// Reads one type-and-value SEQUENCE from the RDN's SET; end() makes any third element an error.
Decoded<std::string> pair_text(Reader& rdn) {
    CERT_TRY(pair, rdn.sequence());
    CERT_TRY(type, pair.oid());
    CERT_TRY(value, pair.any());
    CERT_CHECK(pair.end());
    std::string out;
    const std::string_view name = attribute_name(type);
    if (!name.empty() && plain_text(value)) {
        out = name;
        out += '=';
        append_escaped(out, value.content);
    } else {
        // A failure here, such as an identifier arc over 64 octets, fails the whole name.
        CERT_TRY(type_text, ber::dotted(type.view()));
        out = std::move(type_text);
        out += "=#";
        // Writes the whole encoding with tag and length, so PrintableString "a@b" becomes
        // #1303614062.
        append_hex(out, value.encoding);
    }
    return out;
}

// Texts are collected in stored order and written in reverse; an empty Name gives "".
Decoded<std::string> rdns_text(Reader& name) {
    std::vector<std::string> rdns;
    while (!name.at_end()) {
        CERT_TRY(rdn, name.set());
        std::string text;
        // The flag puts '+' only between pairs, never before the first.
        for (bool first = true; !rdn.at_end(); first = false) {
            CERT_TRY(pair, pair_text(rdn));
            if (!first) text += '+';
            text += pair;
        }
        rdns.push_back(std::move(text));
    }
    std::string out;
    // Stored C, O, CN comes out as "CN=...,O=...,C=TW".
    for (auto it = rdns.rbegin(); it != rdns.rend(); ++it) {
        if (it != rdns.rbegin()) out += ',';
        out += *it;
    }
    return out;
}

// Reads `n` decimal digits at `pos`.
bool digits(ber::Bytes s, std::size_t& pos, std::size_t n, int& value) {
    if (s.size() - pos < n) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return true;
}

// Checked in read_certificate before ber::decimal converts the serial.
constexpr std::size_t kMaxSerialOctets = 64;

// Lets unique_ptr free the OpenSSL object on every return path.
struct X509Free {
    void operator()(X509* x) const noexcept { X509_free(x); }
};

}  // namespace

// Accepts only primitive universal UTCTime or GeneralizedTime elements.
Decoded<Instant> read_time(const Element& e) {
    if (e.cls != Class::Universal || e.constructed ||
        (e.number != tag::UtcTime && e.number != tag::GeneralizedTime)) {
        return fail("bad time");
    }
    const ber::Bytes s = e.content;
    std::size_t pos = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanos = 0;
    if (e.number == tag::UtcTime) {
        if (!digits(s, pos, 2, year)) return fail("bad time");
        // Years 50 to 99 map to 1950 to 1999 and 00 to 49 map to 2000 to 2049, so "49" is 2049 and
        // "50" is 1950.
        year += year >= 50 ? 1900 : 2000;
    } else if (!digits(s, pos, 4, year)) {
        return fail("bad time");
    }
    if (!digits(s, pos, 2, month) || !digits(s, pos, 2, day) || !digits(s, pos, 2, hour) ||
        !digits(s, pos, 2, minute)) {
        return fail("bad time");
    }
    // Seconds are read only when a digit follows and default to 0, as in "2401311559Z"; a single
    // digit before the zone fails because two are required.
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && !digits(s, pos, 2, second)) return fail("bad time");
    // Only GeneralizedTime takes a fraction, after '.' or ','. Digits past the ninth are consumed
    // but dropped, and the rest are scaled up, so ".5" gives 5 then 500000000 nanoseconds; an
    // empty fraction fails.
    if (e.number == tag::GeneralizedTime && pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        std::size_t count = 0;
        for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++count) {
            if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
        }
        if (count == 0) return fail("bad time");
        for (; count < 9; ++count) nanos *= 10;
    }
    int offset_minutes = 0;
    // A zone is required: 'Z', or a sign and HHMM with hours up to 23 and minutes up to 59.
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos++] == '+' ? 1 : -1;
        int oh = 0;
        int om = 0;
        if (!digits(s, pos, 2, oh) || !digits(s, pos, 2, om) || oh > 23 || om > 59) return fail("bad time");
        // Subtracted below, so 23:59:59+0800 becomes 15:59:59 UTC.
        offset_minutes = sign * (oh * 60 + om);
    } else {
        return fail("time without a zone");
    }
    // Rejects trailing octets such as the 'x' in "Zx".
    if (pos != s.size()) return fail("bad time");
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // date.ok() checks the month and the day against leap years: 2024-02-29 passes and 2023-02-29
    // fails. A second of 60 is refused.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return fail("bad time");
    // Days since 1970-01-01, negative before it; 1950-01-01 gives -631152000 seconds.
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    const std::int64_t seconds =
        days * 86400 + hour * 3600 + minute * 60 + second - std::int64_t{offset_minutes} * 60;
    return Instant{seconds, nanos};
}

Decoded<std::string> name_text(ber::Bytes name_der) {
    CERT_TRY(top, ber::complete(name_der));
    // The top element must be a universal SEQUENCE; its contents are read as RDNs.
    if (!top.is(Class::Universal, tag::Sequence)) return fail("bad Name");
    CERT_TRY(name, Reader::inside(top));
    return rdns_text(name);
}

Decoded<CertificateFields> read_certificate(ber::Bytes der) {
    {
        crypto::ErrorQueueMark mark;
        const unsigned char* p = der.data();
        // The parse only gates the input; the block frees the object before the manual walk.
        std::unique_ptr<X509, X509Free> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        // A leftover octet after the certificate counts as failure too.
        if (!x || p != der.data() + der.size()) return fail("not an X.509 certificate");
    }
    CERT_TRY(top, ber::complete(der));
    if (!top.is(Class::Universal, tag::Sequence)) return fail("bad certificate");
    CERT_TRY(certificate, Reader::inside(top));
    CERT_TRY(tbs, certificate.sequence());
    // Skips the optional [0] version.
    if (tbs.next_is(Class::Context, 0)) CERT_CHECK(tbs.any());
    CERT_TRY(serial, tbs.element(Class::Universal, tag::Integer));
    // A constructed or empty INTEGER is refused.
    if (serial.constructed || serial.content.empty()) return fail("bad serial number");
    // RFC 5280 allows 20 octets; far longer ones only cost time in the decimal conversion.
    if (serial.content.size() > kMaxSerialOctets) return fail("serial number too long");
    CERT_CHECK(tbs.sequence());                                  // signature algorithm
    CERT_CHECK(tbs.element(Class::Universal, tag::Sequence));    // issuer
    CERT_TRY(validity, tbs.sequence());
    // Skips notBefore; the end() check below refuses a third validity element.
    CERT_CHECK(validity.any());
    CERT_TRY(not_after_element, validity.any());
    CERT_CHECK(validity.end());
    CERT_TRY(not_after, read_time(not_after_element));
    // Fields after the subject are not read.
    CERT_TRY(subject, tbs.element(Class::Universal, tag::Sequence));
    CERT_TRY(subject_reader, Reader::inside(subject));
    CERT_TRY(subject_text, rdns_text(subject_reader));
    return CertificateFields{ber::decimal(serial.content), std::move(subject_text), not_after};
}

}  // namespace sdk_core::cert::x509

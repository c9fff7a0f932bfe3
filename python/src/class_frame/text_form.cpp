#include "class_frame/text_form.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <system_error>

namespace tavik_oxa::class_frame::text {

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "class_frame/unicode_tables.inc"

constexpr char32_t replacement_character = 0xFFFD;

// Decodes the UTF-8 sequence at `pos`, advancing it; a malformed sequence gives U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return replacement_character;
    }
    if (pos + length > text.size()) {
        ++pos;
        return replacement_character;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return replacement_character;
        }
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    pos += length;
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return replacement_character;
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

// The shortest decimal digits that read back as the same double, and the decimal exponent of
// the first digit: value = d.ddd x 10^exponent. `value` is finite and greater than zero.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal shortest_decimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    Decimal decimal;
    for (char ch : text.substr(0, e)) {
        if (ch != '.') decimal.digits += ch;
    }
    const std::string_view exponent = text.substr(e + 1);
    const bool negative = exponent.front() == '-';
    const std::string_view magnitude = exponent.substr(exponent.front() == '-' || exponent.front() == '+' ? 1 : 0);
    std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), decimal.exponent);
    if (negative) decimal.exponent = -decimal.exponent;
    return decimal;
}

void write_positional(std::string& out, const Decimal& d, bool always_fraction) {
    std::string integer;
    std::string fraction;
    if (d.exponent >= 0) {
        const auto integer_length = static_cast<std::size_t>(d.exponent) + 1;
        if (d.digits.size() <= integer_length) {
            integer = d.digits + std::string(integer_length - d.digits.size(), '0');
        } else {
            integer = d.digits.substr(0, integer_length);
            fraction = d.digits.substr(integer_length);
        }
    } else {
        integer = "0";
        fraction = std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    }
    out += integer;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    } else if (always_fraction) {
        out += ".0";
    }
}

// Writes NaN, the sign and the infinities; true when nothing is left to write.
bool write_special(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return true;
    }
    if (std::signbit(value)) out += '-';
    if (std::isinf(value)) {
        out += "inf";
        return true;
    }
    return false;
}

}  // namespace

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 4, ' '); }

bool escaped_as_code_point(char32_t c) {
    const auto* end = std::end(escaped_ranges);
    const auto* it = std::upper_bound(std::begin(escaped_ranges), end, c,
                                      [](char32_t value, const CodePointRange& r) { return value < r.first; });
    if (it == std::begin(escaped_ranges)) return false;
    return c <= std::prev(it)->last;
}

void write_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        switch (c) {
            case U'\0': out += "\\0"; break;
            case U'\t': out += "\\t"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            default:
                if (escaped_as_code_point(c)) {
                    char hex[16];
                    const auto r = std::to_chars(std::begin(hex), std::end(hex), static_cast<std::uint32_t>(c), 16);
                    out += "\\u{";
                    out.append(hex, r.ptr);
                    out += '}';
                } else {
                    append_utf8(out, c);
                }
        }
    }
    out += '"';
}

void write_float(std::string& out, double value) {
    if (write_special(out, value)) return;
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        out += "0.0";
        return;
    }
    const Decimal d = shortest_decimal(magnitude);
    if (magnitude >= 1e16 || magnitude < 1e-4) {
        out += d.digits.front();
        if (d.digits.size() > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += 'e';
        out += std::to_string(d.exponent);
        return;
    }
    write_positional(out, d, true);
}

void write_plain_float(std::string& out, double value) {
    if (write_special(out, value)) return;
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        out += '0';
        return;
    }
    write_positional(out, shortest_decimal(magnitude), false);
}

}  // namespace tavik_oxa::class_frame::text

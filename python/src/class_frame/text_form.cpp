/*
 * Writes the indentation, quoted texts and doubles of the record text form. Each double first
 * passes through write_special for NaN, sign and infinity. Zero is then written directly, and any
 * other magnitude is split by shortest_decimal into digits and an exponent. write_float lays those
 * out exponentially or positionally, and write_plain_float always positionally.
 */
#include "class_frame/text_form.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <system_error>

#include "text/debug_text.hpp"

namespace tavik_oxa::class_frame::text {

namespace {

// The shortest decimal digits that read back as the same double, and the decimal exponent of
// the first digit: value = d.ddd x 10^exponent. `value` is finite and greater than zero.
struct Decimal {
    // The digits carry no point or sign: 150.0 gives "15" with exponent 2.
    std::string digits;
    int exponent = 0;
};

Decimal shortest_decimal(double value) {
    char buffer[64];
    // Scientific form with no precision gives the shortest round-trip digits, such as "1.5e+02"
    // for 150.0, and 64 bytes holds any double in that form.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    Decimal decimal;
    for (char ch : text.substr(0, e)) {
        if (ch != '.') decimal.digits += ch;
    }
    const std::string_view exponent = text.substr(e + 1);
    const bool negative = exponent.front() == '-';
    // from_chars for int takes no leading '+', so either sign is cut off and a '-' is applied
    // afterwards: "+02" gives 2 and "-05" gives -5.
    const std::string_view magnitude = exponent.substr(exponent.front() == '-' || exponent.front() == '+' ? 1 : 0);
    std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), decimal.exponent);
    if (negative) decimal.exponent = -decimal.exponent;
    return decimal;
}

void write_positional(std::string& out, const Decimal& d, bool always_fraction) {
    std::string integer;
    std::string fraction;
    // With digits "15", exponent 2 pads to "150", exponent 0 splits into "1" and "5", and exponent
    // -3 gives "0" and "0015" (two zeros, then the digits).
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
    // signbit also catches -0.0, so negative zero keeps its '-'; NaN never gets a sign because it
    // returns first.
    if (std::signbit(value)) out += '-';
    if (std::isinf(value)) {
        out += "inf";
        return true;
    }
    return false;
}

}  // namespace

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 4, ' '); }

void write_quoted(std::string& out, std::string_view text) {
    out += '"';
    sdk_core::text::append_debug_escaped(out, text);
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
    // 1e16 gives digits "1" and exponent 16, written "1e16"; 1.5e-5 gives "1.5e-5", since
    // to_string adds neither '+' nor padding to the exponent.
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

#include "tavik/models/reading.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "json/number_text.hpp"

namespace sdk_core::tavik::models {
namespace {

// Code points that do not print: controls, format characters, separators other than the blank,
// private-use code points, noncharacters and the common combining marks.
constexpr std::pair<char32_t, char32_t> non_printing[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00A0, 0x00A0},    {0x00AD, 0x00AD},   {0x0300, 0x036F},
    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},    {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},    {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},    {0x2066, 0x206F},   {0x20D0, 0x20FF},
    {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},  {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},  {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
};

bool prints(char32_t cp) noexcept {
    if ((cp & 0xFFFE) == 0xFFFE) return false;  // the last two code points of every plane
    return std::none_of(std::begin(non_printing), std::end(non_printing),
                        [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

// Decodes the UTF-8 sequence at s[i]; a byte that starts no valid sequence stands for U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t tail = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        tail = 1;
        cp = b0 & 0x1Fu;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        tail = 2;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        tail = 3;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (s.size() - i <= tail) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k <= tail; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += tail + 1;
    return cp;
}

void append_escaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        switch (cp) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (!prints(cp)) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else if (cp == 0xFFFD && i - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80) {
            out += "\xEF\xBF\xBD";  // a byte of malformed UTF-8
        } else {
            out.append(text, start, i - start);
        }
    }
}

}  // namespace

std::string describe(const json::Value& value) {
    using T = json::Value::value_t;
    switch (value.type()) {
        case T::null:
        case T::discarded: return "null";
        case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case T::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case T::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case T::number_float: return fmt::format("floating point `{}`", json::format_shortest(value.get<double>()));
        case T::string: {
            std::string out = "string \"";
            append_escaped(out, value.get_ref<const std::string&>());
            out.push_back('"');
            return out;
        }
        case T::array: return "sequence";
        case T::object: return "map";
        case T::binary: return "byte array";
    }
    return "null";
}

Error reading_error(std::string text) { return Error::text(std::move(text), TextSource::Json); }

Error invalid_type(const json::Value& value, std::string_view expected) {
    return reading_error(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

Error invalid_integer(const json::Value& value, std::string_view expected) {
    return reading_error(fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

Error missing_field(std::string_view key) { return reading_error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return reading_error(fmt::format("duplicate field `{}`", key)); }

Error array_too_short(std::size_t position, std::string_view record_name, std::size_t field_count) {
    return reading_error(fmt::format("invalid length {}, expected struct {} with {} {}", position, record_name,
                                     field_count, field_count == 1 ? "element" : "elements"));
}

Error array_too_long(std::size_t length) {
    return reading_error(fmt::format("invalid length {}, expected fewer elements in array", length));
}

Result<std::string> read_text(json::Value& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return std::move(value.get_ref<std::string&>());
}

namespace {

template <class I>
Result<I> read_integer(const json::Value& value, std::string_view expected) {
    using T = json::Value::value_t;
    if (value.type() == T::number_unsigned) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            return std::unexpected(invalid_integer(value, expected));
        }
        return static_cast<I>(n);
    }
    if (value.type() == T::number_integer) {
        const auto n = value.get<std::int64_t>();
        if (n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max()) {
            return std::unexpected(invalid_integer(value, expected));
        }
        return static_cast<I>(n);
    }
    return std::unexpected(invalid_type(value, expected));
}

}  // namespace

Result<std::int32_t> read_i32(const json::Value& value) { return read_integer<std::int32_t>(value, "i32"); }

Result<std::int64_t> read_i64(const json::Value& value) { return read_integer<std::int64_t>(value, "i64"); }

Result<double> read_f64(const json::Value& value) {
    using T = json::Value::value_t;
    switch (value.type()) {
        case T::number_unsigned: return static_cast<double>(value.get<std::uint64_t>());
        case T::number_integer: return static_cast<double>(value.get<std::int64_t>());
        case T::number_float: return value.get<double>();
        default: return std::unexpected(invalid_type(value, "f64"));
    }
}

}  // namespace sdk_core::tavik::models

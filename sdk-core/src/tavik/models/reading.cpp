/*
 * Builds the texts of reading errors for JSON nodes that do not hold what a record expects, and
 * the plain readers of text and numbers that raise them. describe names a node by its kind and,
 * for scalars, its value. Every error builder formats its message and hands it to reading_error,
 * so all of them share one source. read_i32 and read_i64 share one range-checking template, which
 * tells a wrong kind ("invalid type") from an integer out of range ("invalid value"); read_f64
 * takes any of the three number kinds.
 */
#include "tavik/models/reading.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "json/number_text.hpp"
#include "text/debug_text.hpp"

namespace sdk_core::tavik::models {
namespace {

}  // namespace

// Doubles go through json::format_shortest, so 1.0 shows as `1`. Strings are escaped by
// append_debug_escaped inside double quotes. Arrays and objects are named only by kind, never by
// their contents.
std::string describe(json::Node value) {
    using K = json::Node::Kind;
    switch (value.kind()) {
        case K::Null: return "null";
        case K::False: return "boolean `false`";
        case K::True: return "boolean `true`";
        case K::Unsigned: return fmt::format("integer `{}`", value.unsigned_value());
        case K::Signed: return fmt::format("integer `{}`", value.signed_value());
        case K::Double: return fmt::format("floating point `{}`", json::format_shortest(value.double_value()));
        case K::String: {
            std::string out = "string \"";
            text::append_debug_escaped(out, value.text());
            out.push_back('"');
            return out;
        }
        case K::Array: return "sequence";
        case K::Object: return "map";
    }
    // Reached only if kind() yields a value outside the listed enumerators; it keeps every path
    // returning a string.
    return "null";
}

// Every builder below passes through here, so each reading error carries TextSource::Json.
Error reading_error(std::string text) { return Error::text(std::move(text), TextSource::Json); }

Error invalid_type(json::Node value, std::string_view expected) {
    return reading_error(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

Error invalid_integer(json::Node value, std::string_view expected) {
    return reading_error(fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

Error missing_field(std::string_view key) { return reading_error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return reading_error(fmt::format("duplicate field `{}`", key)); }

// position is the index of the first absent element, which is also the count present. With
// field_count 1 the word is singular: "with 1 element".
Error array_too_short(std::size_t position, std::string_view record_name, std::size_t field_count) {
    return reading_error(fmt::format("invalid length {}, expected struct {} with {} {}", position, record_name,
                                     field_count, field_count == 1 ? "element" : "elements"));
}

Error array_too_long(std::size_t length) {
    return reading_error(fmt::format("invalid length {}, expected fewer elements in array", length));
}

// Copies the text into a std::string, so the result stays valid after the document is gone, unlike
// TextView.
Result<std::string> read_text(json::Node value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return std::string(value.text());
}

namespace {

// Unsigned nodes are checked only against the upper bound; Signed nodes are checked against both
// bounds. For I = int32, Unsigned 3000000000 exceeds 2147483647 and gives "invalid value". A
// Double such as 1.0 falls through to "invalid type", even when it is integral.
template <class I>
Result<I> read_integer(json::Node value, std::string_view expected) {
    using K = json::Node::Kind;
    if (value.kind() == K::Unsigned) {
        const auto n = value.unsigned_value();
        // I's maximum is non-negative, so casting it to uint64 is exact and the comparison stays
        // unsigned.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            return std::unexpected(invalid_integer(value, expected));
        }
        return static_cast<I>(n);
    }
    if (value.kind() == K::Signed) {
        const auto n = value.signed_value();
        if (n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max()) {
            return std::unexpected(invalid_integer(value, expected));
        }
        return static_cast<I>(n);
    }
    return std::unexpected(invalid_type(value, expected));
}

}  // namespace

Result<std::int32_t> read_i32(json::Node value) { return read_integer<std::int32_t>(value, "i32"); }

Result<std::int64_t> read_i64(json::Node value) { return read_integer<std::int64_t>(value, "i64"); }

// Integers are converted with rounding to the nearest double. For example, 18446744073709551615
// becomes 18446744073709551616.0.
Result<double> read_f64(json::Node value) {
    using K = json::Node::Kind;
    switch (value.kind()) {
        case K::Unsigned: return static_cast<double>(value.unsigned_value());
        case K::Signed: return static_cast<double>(value.signed_value());
        case K::Double: return value.double_value();
        default: return std::unexpected(invalid_type(value, "f64"));
    }
}

}  // namespace sdk_core::tavik::models

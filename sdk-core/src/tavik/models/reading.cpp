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
            text::append_debug_escaped(out, value.get_ref<const std::string&>());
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

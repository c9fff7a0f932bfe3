/*
 * Turns single JSON values from replies into numbers, text and enumeration values. Each
 * enumeration has a code table of known codes and of codes it knows but does not support;
 * read_code looks an i64 up in both and falls back to UnDefined, logging one Info line for either
 * fallback. The "opt" readers return an empty optional for null before any reading, so null never
 * reaches read_i64 or read_f64. The number readers differ in what they accept: number_as_string,
 * opt_tenths and parse_number_text take any number as a double, while opt_number_as_string takes
 * integers only.
 */
#include "tavik/models/utils.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "json/number_text.hpp"
#include "logging/log.hpp"
#include "tavik/models/reading.hpp"

namespace sdk_core::tavik::models::utils {
namespace {

using namespace constants;

// The codes of each enumeration: those it knows, and those it knows but does not support.
template <class E>
struct Codes;

template <>
struct Codes<BSAction> {
    static constexpr std::pair<std::int64_t, BSAction> known[] = {{1, BSAction::Buy}, {2, BSAction::Sell}};
    static constexpr std::int64_t unsupported[] = {3, 11, 12, 101, 102};
};

template <>
struct Codes<TimeInForce> {
    static constexpr std::pair<std::int64_t, TimeInForce> known[] = {
        {0, TimeInForce::ROD}, {10, TimeInForce::FOK}, {20, TimeInForce::IOC}};
    static constexpr std::int64_t unsupported[] = {100};
};

template <>
struct Codes<OrderType> {
    static constexpr std::pair<std::int64_t, OrderType> known[] = {
        {0, OrderType::Stock}, {3, OrderType::Margin}, {4, OrderType::Short}, {6, OrderType::SBL},
        {10, OrderType::DayTrade}};
    static constexpr std::int64_t unsupported[] = {5, 13, 14};
};

template <>
struct Codes<FutOptOrderType> {
    static constexpr std::pair<std::int64_t, FutOptOrderType> known[] = {
        {0, FutOptOrderType::New}, {1, FutOptOrderType::Close}, {2, FutOptOrderType::Auto},
        {4, FutOptOrderType::FdayTrade}};
    static constexpr std::int64_t unsupported[] = {3, 9};
};

template <>
struct Codes<PriceType> {
    static constexpr std::pair<std::int64_t, PriceType> known[] = {
        {0, PriceType::Limit}, {10, PriceType::Market}, {1, PriceType::LimitUp}, {2, PriceType::LimitDown},
        {21, PriceType::Reference}};
    static constexpr std::int64_t unsupported[] = {15, 40, 41};
};

// A code means something only within its own table: 15 is RangeMarket here but unsupported for
// PriceType, while 1 and 2 go the other way.
template <>
struct Codes<FutOptPriceType> {
    static constexpr std::pair<std::int64_t, FutOptPriceType> known[] = {
        {0, FutOptPriceType::Limit}, {10, FutOptPriceType::Market}, {15, FutOptPriceType::RangeMarket},
        {21, FutOptPriceType::Reference}};
    static constexpr std::int64_t unsupported[] = {1, 2, 40, 41};
};

// Reading fails only when the value is not an i64; any i64 gives a value. For BSAction, 12 is in
// the unsupported list and gives UnSupported with the line "12, parse BSAction UnSupported Enum",
// while 7 is in neither list and gives UnDefined.
template <class E>
Result<E> read_code(json::Node value) {
    const auto code = read_i64(value);
    if (!code) return std::unexpected(code.error());
    for (const auto& [c, e] : Codes<E>::known) {
        if (c == *code) return e;
    }
    for (const auto c : Codes<E>::unsupported) {
        if (c == *code) {
            SDK_LOG_INFO(log_target, "{}, parse {} UnSupported Enum", *code, EnumInfo<E>::type_name);
            return E::UnSupported;
        }
    }
    SDK_LOG_INFO(log_target, "{}, parse {} Undefined Enum", *code, EnumInfo<E>::type_name);
    return E::UnDefined;
}

template <class E>
Result<std::optional<E>> read_opt_code(json::Node value) {
    // Null is checked first so it gives no value instead of the i64 type error.
    if (value.is_null()) return std::optional<E>{};
    return read_code<E>(value);
}

}  // namespace

Result<std::string> number_as_string(json::Node value) {
    const auto d = read_f64(value);
    if (!d) return std::unexpected(d.error());
    // The shortest text of the double: "12.50" gives "12.5", and integers beyond 2^53 lose digits,
    // 9007199254740993 giving "9007199254740992".
    return json::format_shortest(*d);
}

Result<std::optional<std::string>> opt_number_as_string(json::Node value) {
    if (value.is_null()) return std::optional<std::string>{};
    // Integers only, so 12.5 is refused; the cast to double then rounds large values, the largest
    // i64 printing as "9223372036854776000".
    const auto n = read_i64(value);
    if (!n) return std::unexpected(n.error());
    return json::format_shortest(static_cast<double>(*n));
}

Result<std::optional<double>> opt_tenths(json::Node value) {
    if (value.is_null()) return std::optional<double>{};
    const auto d = read_f64(value);
    if (!d) return std::unexpected(d.error());
    // 1234 gives 123.4; a fractional input is divided as well.
    return *d / 10.0;
}

Result<std::optional<std::int64_t>> parse_number_text(json::Node value) {
    if (value.is_null()) return std::optional<std::int64_t>{};
    const auto d = read_f64(value);
    if (!d) return std::unexpected(d.error());
    return rounded(*d);
}

std::int64_t rounded(double d) noexcept {
    const double r = std::round(d);  // halves away from zero
    // 2^63 is exact as a double, unlike the largest i64, so comparing with it decides saturation
    // before the cast, which would be undefined out of range; -2^63 itself passes and casts
    // exactly.
    constexpr double two_63 = 9223372036854775808.0;
    // std::round keeps NaN, and NaN would fail both comparisons below, so it is caught first.
    if (std::isnan(r)) return 0;
    if (r >= two_63) return std::numeric_limits<std::int64_t>::max();
    if (r < -two_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

Result<BSAction> parse_bs_action(json::Node value) { return read_code<BSAction>(value); }

Result<std::optional<BSAction>> parse_opt_bs_action(json::Node value) {
    return read_opt_code<BSAction>(value);
}

Result<std::optional<TimeInForce>> parse_opt_time_in_force(json::Node value) {
    return read_opt_code<TimeInForce>(value);
}

Result<OrderType> parse_order_type(json::Node value) { return read_code<OrderType>(value); }

Result<std::optional<OrderType>> parse_opt_order_type(json::Node value) {
    return read_opt_code<OrderType>(value);
}

Result<FutOptOrderType> parse_fut_opt_order_type(json::Node value) {
    return read_code<FutOptOrderType>(value);
}

Result<std::optional<FutOptOrderType>> parse_opt_fut_opt_order_type(json::Node value) {
    return read_opt_code<FutOptOrderType>(value);
}

Result<std::optional<PriceType>> parse_opt_price_type(json::Node value) {
    return read_opt_code<PriceType>(value);
}

Result<std::optional<FutOptPriceType>> parse_opt_fut_opt_price_type(json::Node value) {
    return read_opt_code<FutOptPriceType>(value);
}

Result<std::optional<CallPut>> parse_opt_call_put(json::Node value) {
    if (value.is_null()) return std::optional<CallPut>{};
    const auto code = read_i64(value);
    if (!code) return std::unexpected(code.error());
    if (*code == 1) return CallPut::Call;
    if (*code == 2) return CallPut::Put;
    // Unlike the table readers, an unknown code here is an error and nothing is logged.
    return std::unexpected(reading_error(fmt::format("{} parse CallPut to Enum error", *code)));
}

}  // namespace sdk_core::tavik::models::utils

/*
 * Tests the value readers: each code table through its reader, with the Info line logged for
 * unsupported and undefined codes, the null handling of the optional forms, the refusal of
 * anything but an i64, and the formatting, division and rounding of the number readers.
 * check_codes runs each case under its own log capture and compares both the value and the lines
 * logged with the utils target. Failures are compared by their exact reading messages.
 */
#include "tavik/models/utils.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "logging/log.hpp"

namespace sdk_core::tavik::models::utils {
namespace {

using namespace constants;

// Parses and dereferences without a check, so every text given must be valid JSON.
json::Document from(std::string_view text) { return *json::Document::parse(std::string(text)); }

template <class T>
std::string error_of(const Result<T>& r) {
    // "<no error>" on success makes a message comparison fail visibly instead of calling error()
    // on a value.
    return r.has_value() ? std::string("<no error>") : r.error().message();
}

std::vector<std::string> info_lines(const logging::LogCapture& capture) {
    std::vector<std::string> out;
    // Only Info records with the utils target count, so other logging during a read does not
    // change the result.
    for (const auto& r : capture.records()) {
        if (r.target == log_target && r.level == logging::Level::Info) out.push_back(r.message);
    }
    return out;
}

template <class E>
struct CodeCase {
    std::string_view json;
    E expected;
    std::string_view log;  // empty: no line
};

template <class E, class Reader>
void check_codes(Reader read, std::initializer_list<CodeCase<E>> cases) {
    for (const auto& c : cases) {
        // A new capture for each case keeps the lines of one case out of the next.
        logging::LogCapture capture;
        const auto r = read(from(c.json));
        ASSERT_TRUE(r.has_value()) << c.json << ": " << error_of(r);
        // The opt readers return a Result of an optional, for which this expression is valid; for
        // the plain readers it is ill-formed and the else branch compares the enum directly. An
        // opt reader must give a value here, since no case is null.
        if constexpr (requires { r->has_value(); }) {
            ASSERT_TRUE(r->has_value()) << c.json;
            EXPECT_EQ(**r, c.expected) << c.json;
        } else {
            EXPECT_EQ(*r, c.expected) << c.json;
        }
        const auto lines = info_lines(capture);
        if (c.log.empty()) {
            EXPECT_TRUE(lines.empty()) << c.json;
        } else {
            // Exactly one line, equal to the expected text.
            EXPECT_EQ(lines, std::vector<std::string>{std::string(c.log)}) << c.json;
        }
    }
}

// Codes in neither list, including 0, negatives and the largest i64, give UnDefined; only the
// listed ones give UnSupported.
TEST(CodeReaders, MapKnownUnsupportedAndOtherCodes) {
    check_codes<BSAction>(parse_bs_action, {
        {"1", BSAction::Buy, ""},
        {"2", BSAction::Sell, ""},
        {"3", BSAction::UnSupported, "3, parse BSAction UnSupported Enum"},
        {"11", BSAction::UnSupported, "11, parse BSAction UnSupported Enum"},
        {"102", BSAction::UnSupported, "102, parse BSAction UnSupported Enum"},
        {"0", BSAction::UnDefined, "0, parse BSAction Undefined Enum"},
        {"-1", BSAction::UnDefined, "-1, parse BSAction Undefined Enum"},
        {"7", BSAction::UnDefined, "7, parse BSAction Undefined Enum"},
        {"9223372036854775807", BSAction::UnDefined, "9223372036854775807, parse BSAction Undefined Enum"},
    });
    check_codes<BSAction>(parse_opt_bs_action, {{"2", BSAction::Sell, ""},
                                                {"12", BSAction::UnSupported, "12, parse BSAction UnSupported Enum"}});
    check_codes<TimeInForce>(parse_opt_time_in_force, {
        {"0", TimeInForce::ROD, ""},
        {"10", TimeInForce::FOK, ""},
        {"20", TimeInForce::IOC, ""},
        {"100", TimeInForce::UnSupported, "100, parse TimeInForce UnSupported Enum"},
        {"30", TimeInForce::UnDefined, "30, parse TimeInForce Undefined Enum"},
    });
    // The unary + turns the captureless lambda into a function pointer, so it and parse_order_type
    // share one element type; the lambda unwraps the optional so both readers run the same cases.
    for (auto reader : {parse_order_type, +[](json::Node v) -> Result<OrderType> {
                            auto r = parse_opt_order_type(v);
                            if (!r) return std::unexpected(r.error());
                            return r->value();
                        }}) {
        check_codes<OrderType>(reader, {
            {"0", OrderType::Stock, ""},
            {"3", OrderType::Margin, ""},
            {"4", OrderType::Short, ""},
            {"6", OrderType::SBL, ""},
            {"10", OrderType::DayTrade, ""},
            {"5", OrderType::UnSupported, "5, parse OrderType UnSupported Enum"},
            {"14", OrderType::UnSupported, "14, parse OrderType UnSupported Enum"},
            {"7", OrderType::UnDefined, "7, parse OrderType Undefined Enum"},
        });
    }
    check_codes<FutOptOrderType>(parse_fut_opt_order_type, {
        {"0", FutOptOrderType::New, ""},
        {"1", FutOptOrderType::Close, ""},
        {"2", FutOptOrderType::Auto, ""},
        {"4", FutOptOrderType::FdayTrade, ""},
        {"3", FutOptOrderType::UnSupported, "3, parse FutOptOrderType UnSupported Enum"},
        {"9", FutOptOrderType::UnSupported, "9, parse FutOptOrderType UnSupported Enum"},
        {"5", FutOptOrderType::UnDefined, "5, parse FutOptOrderType Undefined Enum"},
    });
    check_codes<FutOptOrderType>(parse_opt_fut_opt_order_type, {{"4", FutOptOrderType::FdayTrade, ""}});
    check_codes<PriceType>(parse_opt_price_type, {
        {"0", PriceType::Limit, ""},
        {"10", PriceType::Market, ""},
        {"1", PriceType::LimitUp, ""},
        {"2", PriceType::LimitDown, ""},
        {"21", PriceType::Reference, ""},
        {"15", PriceType::UnSupported, "15, parse PriceType UnSupported Enum"},
        {"41", PriceType::UnSupported, "41, parse PriceType UnSupported Enum"},
        {"3", PriceType::UnDefined, "3, parse PriceType Undefined Enum"},
    });
    check_codes<FutOptPriceType>(parse_opt_fut_opt_price_type, {
        {"0", FutOptPriceType::Limit, ""},
        {"10", FutOptPriceType::Market, ""},
        {"15", FutOptPriceType::RangeMarket, ""},
        {"21", FutOptPriceType::Reference, ""},
        {"1", FutOptPriceType::UnSupported, "1, parse FutOptPriceType UnSupported Enum"},
        {"2", FutOptPriceType::UnSupported, "2, parse FutOptPriceType UnSupported Enum"},
        {"40", FutOptPriceType::UnSupported, "40, parse FutOptPriceType UnSupported Enum"},
        {"20", FutOptPriceType::UnDefined, "20, parse FutOptPriceType Undefined Enum"},
    });
    // CallPut has only these two codes and logs nothing for them.
    check_codes<CallPut>(parse_opt_call_put, {{"1", CallPut::Call, ""}, {"2", CallPut::Put, ""}});
}

TEST(CodeReaders, TheOptionalFormsGiveNothingForNullAndLogNothing) {
    logging::LogCapture capture;
    // A default Document is read as a null value here.
    const json::Document null;
    EXPECT_EQ(parse_opt_bs_action(null).value(), std::nullopt);
    EXPECT_EQ(parse_opt_time_in_force(null).value(), std::nullopt);
    EXPECT_EQ(parse_opt_order_type(null).value(), std::nullopt);
    EXPECT_EQ(parse_opt_fut_opt_order_type(null).value(), std::nullopt);
    EXPECT_EQ(parse_opt_price_type(null).value(), std::nullopt);
    EXPECT_EQ(parse_opt_fut_opt_price_type(null).value(), std::nullopt);
    EXPECT_EQ(parse_opt_call_put(null).value(), std::nullopt);
    // Nothing is logged, since null never reaches the code lookup.
    EXPECT_TRUE(info_lines(capture).empty());
}

TEST(CodeReaders, RefuseAnythingButAnInteger) {
    // 1.0 and 1e2 are floats even without a fraction; 2^63 and 2^64 - 1 are integers out of the
    // i64 range; 2^64 is too large even as an unsigned integer and reads as a float, printed
    // 18446744073709552000.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"null", "invalid type: null, expected i64"},
        {R"("1")", R"(invalid type: string "1", expected i64)"},
        {"1.0", "invalid type: floating point `1`, expected i64"},
        {"1e2", "invalid type: floating point `100`, expected i64"},
        {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"18446744073709551616", "invalid type: floating point `18446744073709552000`, expected i64"},
        {"true", "invalid type: boolean `true`, expected i64"},
        {"[1]", "invalid type: sequence, expected i64"},
        {"{}", "invalid type: map, expected i64"},
    };
    for (const auto& [text, message] : cases) {
        const auto v = from(text);
        EXPECT_EQ(error_of(parse_bs_action(v)), message) << text;
        EXPECT_EQ(error_of(parse_order_type(v)), message) << text;
        EXPECT_EQ(error_of(parse_fut_opt_order_type(v)), message) << text;
        // The optional readers accept null, so they are checked on the other texts only.
        if (!v.root().is_null()) {
            EXPECT_EQ(error_of(parse_opt_price_type(v)), message) << text;
            EXPECT_EQ(error_of(parse_opt_call_put(v)), message) << text;
        }
    }
}

TEST(CodeReaders, CallPutFailsOnAnyOtherCode) {
    logging::LogCapture capture;
    // Any code other than 1 or 2 is an error naming the code, and none of them logs.
    EXPECT_EQ(error_of(parse_opt_call_put(from("0"))), "0 parse CallPut to Enum error");
    EXPECT_EQ(error_of(parse_opt_call_put(from("3"))), "3 parse CallPut to Enum error");
    EXPECT_EQ(error_of(parse_opt_call_put(from("-1"))), "-1 parse CallPut to Enum error");
    EXPECT_TRUE(info_lines(capture).empty());
}

TEST(NumberReaders, NumberAsString) {
    // -0 keeps its sign, 1.5e-7 and 1e21 are written out in full, and integers beyond 2^53 come
    // out as their nearest double.
    const std::pair<std::string_view, std::string_view> ok[] = {
        {"100", "100"}, {"100.0", "100"}, {"-5", "-5"}, {"12.50", "12.5"}, {"1.10", "1.1"}, {"0.1", "0.1"},
        {"1.5e-7", "0.00000015"}, {"1e21", "1000000000000000000000"}, {"9007199254740993", "9007199254740992"},
        {"12345678901234567890", "12345678901234567000"}, {"-0", "-0"}, {"6460", "6460"}, {"6460.0", "6460"},
    };
    for (const auto& [text, out] : ok) EXPECT_EQ(number_as_string(from(text)).value(), out) << text;
    EXPECT_EQ(error_of(number_as_string(from(R"("100")"))), R"(invalid type: string "100", expected f64)");
    EXPECT_EQ(error_of(number_as_string(from("null"))), "invalid type: null, expected f64");
    EXPECT_EQ(error_of(number_as_string(from("false"))), "invalid type: boolean `false`, expected f64");
}

TEST(NumberReaders, OptNumberAsString) {
    EXPECT_EQ(opt_number_as_string(from("null")).value(), std::nullopt);
    EXPECT_EQ(opt_number_as_string(from("123")).value(), "123");
    EXPECT_EQ(opt_number_as_string(from("20240101")).value(), "20240101");
    EXPECT_EQ(opt_number_as_string(from("-7")).value(), "-7");
    // The largest i64 is exact as an integer but rounds when cast to double.
    EXPECT_EQ(opt_number_as_string(from("9223372036854775807")).value(), "9223372036854776000");
    EXPECT_EQ(error_of(opt_number_as_string(from("12.5"))), "invalid type: floating point `12.5`, expected i64");
    EXPECT_EQ(error_of(opt_number_as_string(from("1.5"))), "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(error_of(opt_number_as_string(from("9223372036854775808"))),
              "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(error_of(opt_number_as_string(from(R"("1")"))), R"(invalid type: string "1", expected i64)");
}

TEST(NumberReaders, OptTenthsDivides) {
    EXPECT_EQ(opt_tenths(from("null")).value(), std::nullopt);
    EXPECT_EQ(opt_tenths(from("1234")).value(), 123.4);
    EXPECT_EQ(opt_tenths(from("5")).value(), 0.5);
    EXPECT_EQ(opt_tenths(from("175000")).value(), 17500.0);
    EXPECT_EQ(opt_tenths(from("12345")).value(), 1234.5);
    EXPECT_EQ(opt_tenths(from("-3")).value(), -0.3);
    // Compared with the same division, since 0.3 / 10.0 need not equal the literal 0.03.
    EXPECT_EQ(opt_tenths(from("0.3")).value(), 0.3 / 10.0);
    EXPECT_EQ(error_of(opt_tenths(from(R"("5")"))), R"(invalid type: string "5", expected f64)");
}

TEST(NumberReaders, RoundedHalvesAwayFromZeroAndSaturates) {
    // 2^52 + 1 is still exact as a double and survives; the largest i64 and 2^64 - 1 read as
    // doubles of at least 2^63 and saturate to INT64_MAX; -2^63 is exact and passes the cast
    // unchanged.
    const std::pair<std::string_view, std::int64_t> cases[] = {
        {"2.5", 3},   {"-2.5", -3}, {"2.4", 2}, {"7", 7}, {"-7", -7}, {"0.5", 1}, {"-0.5", -1}, {"-0", 0},
        {"1e300", INT64_MAX}, {"-1e300", INT64_MIN}, {"9223372036854775807", INT64_MAX},
        {"18446744073709551615", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {"4503599627370497", 4503599627370497},
    };
    for (const auto& [text, n] : cases) {
        const auto r = parse_number_text(from(text));
        ASSERT_TRUE(r.has_value()) << text;
        EXPECT_EQ(r->value(), n) << text;
    }
    // Null gives no value rather than a type error.
    EXPECT_EQ(parse_number_text(from("null")).value(), std::nullopt);
    EXPECT_EQ(rounded(std::nan("")), 0);  // no text reads as NaN; the rounding still takes it
    EXPECT_EQ(error_of(parse_number_text(from(R"("3")"))), R"(invalid type: string "3", expected f64)");
}

}  // namespace
}  // namespace sdk_core::tavik::models::utils

/*
 * Tests the maintenance records and from_reply. It covers summary and detail read by key and by
 * position, their refusals, the envelope, and the fallbacks for a reply without date, account or
 * branch. It also covers the rule that any present but unreadable part fails the whole reply.
 * local_date repeats the eight-digit local-date format so the fallback date can be compared.
 */
#include "tavik/models/stock/maintenance.hpp"

#include <ctime>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/reading.hpp"

namespace sdk_core::tavik::models::stock::maintenance {
namespace {

using constants::OrderType;
using sdk_core::testing::error_reading;
using sdk_core::testing::parse_json;
using sdk_core::testing::sdk_error;
using Kind = types::SdkError::Kind;

// Gives the same eight-digit form as the fallback, e.g. "20240102".
std::string local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// A detail with null for two optional fields and whole numbers for two double fields: `m2mp` 10
// and `crif` 2 read as 10.0 and 2.0.
constexpr std::string_view detail = R"({"symb":"2330","cixx":"A0001","txtr":3,"txsh":1000,"m2mp":10,"txpr":480.5,
  "dbpr":null,"dbba":12.5,"crpr":240000,"m2tp":166.5,"dbtx":1.25,"crif":2,"dbif":null})";

TEST(MaintenanceRecords, SummaryAndDetailByKeyAndByPosition) {
    // The optional keys `dbpr` and `dbba` are absent and read as empty, not as zero.
    auto summary = deserialize<MaintenanceSummary>(parse_json(R"({"dbor":500000,"cror":0,"crpr":300000,"scrn":150})"));
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    EXPECT_EQ(*summary, (MaintenanceSummary{.margin_value = 500000, .shortsell_value = 0, .shortsell_margin = {},
                                            .collateral = {}, .margin_loan_amt = 300000, .maintenance_ratio = 150.0}));
    // By position the six fields are read in declaration order, so the fourth element, 4, is
    // `collateral`, and the null third one is `shortsell_margin`.
    EXPECT_EQ(deserialize<MaintenanceSummary>(parse_json("[1,2,null,4,5,6.5]"))->collateral, 4);

    auto d = deserialize<MaintenanceDetail>(parse_json(detail));
    ASSERT_TRUE(d.has_value()) << d.error().message();
    EXPECT_EQ(*d, (MaintenanceDetail{.stock_no = "2330", .order_no = "A0001", .order_type = OrderType::Margin,
                                     .quantity = 1000, .price = 10.0, .cost_price = 480.5, .shortsell_margin = {},
                                     .collateral = 12.5, .margin_loan_amt = 240000, .maintenance_ratio = 166.5,
                                     .collateral_interest = 1.25, .margin_interest = 2.0, .shortsell_interest = {}}));
    // `txtr` must be present but may be null, which gives no order type; every other optional also
    // accepts null.
    auto nulls = deserialize<MaintenanceDetail>(parse_json(
        R"({"symb":"2330","cixx":"A","txtr":null,"txsh":null,"m2mp":null,"txpr":null,"dbpr":null,"dbba":null,"crpr":null,"m2tp":null,"dbtx":null,"crif":null,"dbif":null})"));
    ASSERT_TRUE(nulls.has_value());
    EXPECT_EQ(*nulls, (MaintenanceDetail{.stock_no = "2330", .order_no = "A", .order_type = {}, .quantity = {},
                                         .price = {}, .cost_price = {}, .shortsell_margin = {}, .collateral = {},
                                         .margin_loan_amt = {}, .maintenance_ratio = {}, .collateral_interest = {},
                                         .margin_interest = {}, .shortsell_interest = {}}));

    // Null in the third slot is the `txtr` value, so the result equals `d` with its order type
    // cleared.
    auto by_position = deserialize<MaintenanceDetail>(
        parse_json(R"(["2330","A0001",null,1000,10,480.5,null,12.5,240000,166.5,1.25,2,null])"));
    ASSERT_TRUE(by_position.has_value()) << by_position.error().message();
    auto without_type = *d;
    without_type.order_type = std::nullopt;
    EXPECT_EQ(*by_position, without_type);

    // `dbba` is an integer in the summary, so 12.5 is refused there, although the detail's `dbba`
    // is a double. A positional summary needs all six elements, and five are refused even though
    // the trailing `scrn` is the only one missing.
    const std::pair<std::string_view, std::string_view> summaries[] = {
        {R"({"dbor":1,"cror":2,"crpr":3})", "missing field `scrn`"},
        {R"({"dbor":1,"cror":2,"crpr":3,"scrn":1,"dbba":12.5})", "invalid type: floating point `12.5`, expected i64"},
        {"[1,2,null,null,5]", "invalid length 5, expected struct MaintenanceSummary with 6 elements"},
    };
    for (const auto& [text, message] : summaries) EXPECT_EQ(error_reading<MaintenanceSummary>(text), message) << text;
    // `txtr` is the one nullable detail key that must still appear. `txsh` is an integer, so 1.5
    // fails, and a positional detail needs all 13 elements.
    const std::pair<std::string_view, std::string_view> details[] = {
        {R"({"symb":"2330","cixx":"A"})", "missing field `txtr`"},
        {R"({"symb":"2330","cixx":"A","txtr":0,"txsh":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"(["2330","A",null])", "invalid length 3, expected struct MaintenanceDetail with 13 elements"},
    };
    for (const auto& [text, message] : details) EXPECT_EQ(error_reading<MaintenanceDetail>(text), message) << text;

    // Null or missing `XPXFIAST` and a one-element array all read; an empty array is refused by
    // length.
    const std::pair<std::string_view, std::string_view> envelopes[] = {
        {R"({"XPXFIAST":null})", "<read>"},
        {R"({})", "<read>"},
        {R"([{"dbor":1}])", "<read>"},
        {R"([])", "invalid length 0, expected struct MaintenanceNewResponse with 1 element"},
    };
    for (const auto& [text, message] : envelopes) {
        EXPECT_EQ(error_reading<MaintenanceNewResponse>(text), message) << text;
    }
    // An explicit null reads as no data, which from_reply turns into EmptyTargetResponseError.
    EXPECT_FALSE(deserialize<MaintenanceNewResponse>(parse_json(R"({"XPXFIAST":null})"))->data.has_value());
}

TEST(MaintenanceData, FromReply) {
    // The reply's own date, account and branch win over the queried "9999999" and "1111", and the
    // integer `comp` 6460 becomes "6460".
    auto data = MaintenanceData::from_reply(
        parse_json(std::string(R"({"scvd":"20240102","ptid":"0012345","comp":6460,"dbor":500000,"cror":0,
            "dbpr":7,"crpr":300000,"scrn":166.67,"XPXFSINSS":{"XPXFSINSS":[)") + std::string(detail) + "]}}"),
        "9999999", "1111");
    ASSERT_TRUE(data.has_value()) << data.error().message();
    EXPECT_EQ(data->date, "20240102");
    EXPECT_EQ(data->account, "0012345");
    EXPECT_EQ(data->branch_no, "6460");
    EXPECT_EQ(data->maintenance_summary,
              (MaintenanceSummary{.margin_value = 500000, .shortsell_value = 0, .shortsell_margin = 7,
                                  .collateral = {}, .margin_loan_amt = 300000, .maintenance_ratio = 166.67}));
    ASSERT_EQ(data->maintenance_detail.size(), 1U);
    EXPECT_EQ(data->maintenance_detail.front().order_no, "A0001");

    // Without the date, the account and the branch: today's date and the queried account.
    const auto before = local_date();
    auto fallback = MaintenanceData::from_reply(parse_json(R"({"dbor":1,"cror":2,"crpr":3,"scrn":4})"), "0012345",
                                                "6460");
    const auto after = local_date();
    ASSERT_TRUE(fallback.has_value()) << fallback.error().message();
    EXPECT_TRUE(fallback->date == before || fallback->date == after) << fallback->date;
    EXPECT_EQ(fallback->account, "0012345");
    EXPECT_EQ(fallback->branch_no, "6460");
    EXPECT_TRUE(fallback->maintenance_detail.empty());
}

TEST(MaintenanceData, PresentButUnreadableIsAnError) {
    const auto parse_error = [](std::string text) { return sdk_error(Kind::ResponseParseError, std::move(text)); };
    // Each case fails at its first unreadable part. In the `ptid`-null case the reported error is
    // the string `comp`, so a null account does not fail the read. A top-level string fails before
    // any field is reached.
    const std::pair<std::optional<json::Value>, Error> failures[] = {
        {std::nullopt, sdk_error(Kind::EmptyTargetResponseError)},
        // An unreadable summary is an error, not a summary of zeros.
        {parse_json(R"({"scvd":"20240102","dbor":1,"cror":2,"crpr":3})"), parse_error("missing field `scrn`")},
        {parse_json(R"({"dbor":1,"cror":2,"crpr":3,"scrn":"x"})"), parse_error(R"(invalid type: string "x", expected f64)")},
        {parse_json(R"({"dbor":1,"cror":2,"crpr":3,"scrn":4,"XPXFSINSS":{"XPXFSINSS":[{"symb":"2330"}]}})"),
         parse_error("missing field `cixx`")},
        {parse_json(R"({"dbor":1,"cror":2,"crpr":3,"scrn":4,"XPXFSINSS":{"XPXFSINSS":{}}})"),
         parse_error("invalid type: map, expected a sequence")},
        {parse_json(R"({"dbor":1,"cror":2,"crpr":3,"scrn":4,"XPXFSINSS":[1]})"),
         parse_error("invalid type: sequence, expected a map")},
        {parse_json(R"({"scvd":20240102,"dbor":1,"cror":2,"crpr":3,"scrn":4})"),
         parse_error("invalid type: integer `20240102`, expected a string")},
        {parse_json(R"({"ptid":null,"comp":"6460","dbor":1,"cror":2,"crpr":3,"scrn":4})"),
         parse_error(R"(invalid type: string "6460", expected i64)")},
        {parse_json(R"("x")"), parse_error(R"(invalid type: string "x", expected a map)")},
    };
    for (const auto& [value, expected] : failures) {
        const auto r = MaintenanceData::from_reply(value, "0012345", "6460");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), expected) << r.error().message();
    }
    // An empty list where the detail wrapper stands holds no details.
    const auto empty = MaintenanceData::from_reply(parse_json(R"({"dbor":1,"cror":2,"crpr":3,"scrn":4,"XPXFSINSS":[]})"),
                                                   "0012345", "6460");
    ASSERT_TRUE(empty.has_value()) << empty.error().message();
    EXPECT_TRUE(empty->maintenance_detail.empty());
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock::maintenance

/*
 * Tests the quota readers. It checks how one gauge record reads into each view, by key and by
 * position, how from_reply selects records by ggno, how the day-trade view merges the first two
 * records, and which error each missing or malformed reply shape gives.
 */
#include "tavik/models/stock/quota.hpp"

#include <string>

#include <gtest/gtest.h>

#include "testing/reading.hpp"

namespace sdk_core::tavik::models::stock::quota {
namespace {

using sdk_core::testing::error_reading;
using sdk_core::testing::parse_json;
using sdk_core::testing::sdk_error;
using Kind = types::SdkError::Kind;

// Places the text as the XPIGAUGES list under element 0 of XBIFSINSS, the path that quota_list
// names.
json::Value reply(std::string_view records) {
    return parse_json(std::string(R"({"XBIFSINSS":{"XBIFSINSS":[{"XPIGAUGES":{"XPIGAUGES":)") + std::string(records) +
                      "}}]}}");
}

constexpr std::string_view gauge =
    R"({"ggno":3,"symb":"2330","ggdd":"20240102","ggso":1000,"ggsr":500,"gglo":2000,"gglr":1500,"gglx":60,"ggsx":90,"ggif":1})";

TEST(Quotas, OneRecordTwoViews) {
    // deserialize ignores ggno, so the same record yields both views. gglx and ggsx are read only
    // by the margin view, and ggif only by the day-trade view.
    auto margin = deserialize<MarginShortQuota>(parse_json(gauge));
    auto day = deserialize<DayTradeStockInfo>(parse_json(gauge));
    ASSERT_TRUE(margin.has_value() && day.has_value());
    EXPECT_EQ(*margin, (MarginShortQuota{.stock_no = "2330", .date = "20240102", .shortsell_orig_quota = 1000,
                                         .shortsell_tradable_quota = 500, .margin_orig_quota = 2000,
                                         .margin_tradable_quota = 1500, .margin_ratio = 60, .short_ratio = 90}));
    EXPECT_EQ(*day, (DayTradeStockInfo{.stock_no = "2330", .date = "20240102", .daytrade_orig_quota = 1000,
                                       .daytrade_tradable_quota = 500, .precollect_single = 2000,
                                       .precollect_accumulate = 1500, .status = 1}));

    // ggdd is the only required key; every other member comes out empty.
    auto bare = deserialize<MarginShortQuota>(parse_json(R"({"ggdd":"20240102"})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, (MarginShortQuota{.stock_no = {}, .date = "20240102", .shortsell_orig_quota = {},
                                       .shortsell_tradable_quota = {}, .margin_orig_quota = {},
                                       .margin_tradable_quota = {}, .margin_ratio = {}, .short_ratio = {}}));

    // An array is read by position in fields() order, so eight values equal the keyed form. A
    // single value fails on length.
    auto by_position = deserialize<MarginShortQuota>(parse_json(R"(["2330","20240102",1000,500,2000,1500,60,90])"));
    ASSERT_TRUE(by_position.has_value());
    EXPECT_EQ(*by_position, *margin);
    EXPECT_EQ(error_reading<MarginShortQuota>(R"(["20240102"])"),
              "invalid length 1, expected struct MarginShortQuota with 8 elements");
    // 3000000000 is above the int32 maximum of 2147483647, so status cannot hold it.
    EXPECT_EQ(error_reading<DayTradeStockInfo>(R"({"ggdd":"d","ggif":3000000000})"),
              "invalid value: integer `3000000000`, expected i32");
    EXPECT_EQ(error_reading<DayTradeStockInfo>(R"({"symb":"2330"})"), "missing field `ggdd`");
    EXPECT_EQ(error_reading<DayTradeStockInfo>(R"(["2330","d",null,null,null,null,null])"), "<read>");
}

TEST(Quotas, SelectedByGgno) {
    const auto records = std::string("[") + R"({"ggno":1,"symb":"2330","ggdd":"20240102","ggso":7},)" +
                         std::string(gauge) + R"(,{"ggno":3,"ggdd":"20240103"}])";
    // The margin view takes the first ggno 3 record, the full gauge, not the later date-only one.
    // The day view has only the ggno 1 record, read alone, so ggso is 7 and status is absent.
    auto margin = MarginShortQuota::from_reply(reply(records));
    ASSERT_TRUE(margin.has_value()) << margin.error().message();
    EXPECT_EQ(margin->margin_ratio, 60);
    auto day = DayTradeStockInfo::from_reply(reply(records));
    ASSERT_TRUE(day.has_value()) << day.error().message();
    EXPECT_EQ(day->daytrade_orig_quota, 7);
    EXPECT_FALSE(day->status.has_value());

    // Only margin records: no day-trade record, and the other way round.
    EXPECT_EQ(DayTradeStockInfo::from_reply(reply(std::string("[") + std::string(gauge) + "]")).error(),
              sdk_error(Kind::EmptyDataError));
    // The string "3" is not an unsigned integer and the second record has no ggno, so both are
    // day-trade records and the margin view finds none.
    EXPECT_EQ(MarginShortQuota::from_reply(reply(R"([{"ggno":"3","ggdd":"d"},{"ggdd":"d"}])")).error(),
              sdk_error(Kind::EmptyDataError));
}

TEST(Quotas, DayTradeMergesTheFirstTwo) {
    // The first record lacks ggso and ggif, so 7 and 0 come from the second record, while gglo 5
    // stays. ggsr is absent from both of the first two records, so the third record's 13 is not
    // used.
    auto day = DayTradeStockInfo::from_reply(reply(R"([
        {"ggno":1,"ggdd":"20240102","gglo":5},
        {"ggno":2,"symb":"2330","ggdd":"20240103","ggso":7,"gglo":9,"gglr":11,"ggif":0},
        {"ggno":2,"symb":"2317","ggdd":"20240104","ggsr":13}])"));
    ASSERT_TRUE(day.has_value()) << day.error().message();
    EXPECT_EQ(*day, (DayTradeStockInfo{.stock_no = {}, .date = "20240102", .daytrade_orig_quota = 7,
                                       .daytrade_tradable_quota = {}, .precollect_single = 5,
                                       .precollect_accumulate = 11, .status = 0}));
}

TEST(Quotas, EmptyMissingAndMalformedReplies) {
    const Error empty_target = sdk_error(Kind::EmptyTargetResponseError);
    // Each case must give both views the same error. A missing step of the path gives
    // EmptyTargetResponseError. A record lacking ggdd, or a map where a list belongs, gives
    // OtherError with the reading text.
    const std::pair<json::Value, Error> cases[] = {
        {reply("[]"), sdk_error(Kind::EmptyDataError)},
        {parse_json(R"({"XBIFSINSS":{"XBIFSINSS":[]}})"), empty_target},
        {parse_json(R"({"XBIFSINSS":{"XBIFSINSS":[{"XPIGAUGES":{}}]}})"), empty_target},
        {parse_json("{}"), empty_target},
        {reply(R"([{"ggno":3,"ggso":1},{"ggno":1,"ggso":1}])"), sdk_error(Kind::OtherError, "missing field `ggdd`")},
        {reply(R"({"ggno":3})"), sdk_error(Kind::OtherError, "invalid type: map, expected a sequence")},
        {parse_json(R"({"XBIFSINSS":{"XBIFSINSS":{"0":{}}}})"),
         sdk_error(Kind::OtherError, "invalid type: map, expected a sequence")},
    };
    for (const auto& [body, expected] : cases) {
        const auto margin = MarginShortQuota::from_reply(body);
        const auto day = DayTradeStockInfo::from_reply(body);
        ASSERT_FALSE(margin.has_value() || day.has_value());
        EXPECT_EQ(margin.error(), expected) << margin.error().message();
        EXPECT_EQ(day.error(), expected) << day.error().message();
    }
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock::quota

/*
 * Tests reading unrealized and realized records from JSON objects and from positional arrays. It
 * checks the exact error message for each malformed record and the error kinds list_from_reply
 * returns for missing, empty or misshapen reply values. The realized helpers build record text and
 * wrap it at the pointer RealizedSummary reads. This lets the summary tests state sums, average
 * prices and wrapping with hand-picked numbers. Each table test runs its cases in a loop and
 * streams the input, so a failing case is named in the output.
 */
#include "tavik/models/stock/profit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "testing/reading.hpp"

namespace sdk_core::tavik::models::stock::profit {
namespace {

using constants::BSAction;
using constants::OrderType;
using sdk_core::testing::error_reading;
using sdk_core::testing::parse_json;
using sdk_core::testing::sdk_error;
using Kind = types::SdkError::Kind;

// The quantity 5000000000 is beyond 32 bits, which shows that asvs reads as 64-bit. comp is a
// number that reads as the text "6460", and the extra key `xtra` is not refused.
constexpr std::string_view unrealized = R"({"aspr":512.5,"assh":0,"astr":3,"asvs":5000000000,"comp":6460,
  "date":"20240102","joco30060":0,"jodo30060":12000,"losh":1,"sett":"0012345","symb":"2330","xtra":null})";

TEST(UnrealizedRecords, ReadsAndMovesEveryValue) {
    auto inner = deserialize<Unrealized>(parse_json(unrealized));
    ASSERT_TRUE(inner.has_value()) << inner.error().message();
    EXPECT_EQ(UnrealizedData::from_inner(std::move(*inner)),
              (UnrealizedData{.date = "20240102", .branch_no = "6460", .account = "0012345", .stock_no = "2330",
                              .buy_sell = BSAction::Buy, .order_type = OrderType::Margin, .cost_price = 512.5,
                              .tradable_qty = 5000000000, .today_qty = 0, .unrealized_profit = 12000,
                              .unrealized_loss = 0}));
    // In the positional form, values follow the order of Unrealized::fields(). So 2 lands in losh
    // (Sell), 10 in aspr, and the last value, 150, in joco30060.
    auto by_position =
        deserialize<Unrealized>(parse_json(R"(["20240102","0012345",6460,"2330",2,0,10,1000,0,0,150])"));
    ASSERT_TRUE(by_position.has_value()) << by_position.error().message();
    EXPECT_EQ(by_position->losh, BSAction::Sell);
    EXPECT_EQ(by_position->aspr, 10.0);
    EXPECT_EQ(by_position->joco30060, 150);

    // Each case pairs bad text with its exact message: a value one past the largest i32, a missing
    // `sett`, a positional array one short of 11 elements, and one a single element too long.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"aspr":1,"assh":0,"astr":0,"asvs":0,"comp":1,"date":"d","joco30060":0,"jodo30060":2147483648,"losh":1,"sett":"s","symb":"x"})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"aspr":1,"assh":0,"astr":0,"asvs":0,"comp":1,"date":"d","joco30060":0,"jodo30060":0,"losh":1,"symb":"x"})",
         "missing field `sett`"},
        {R"(["20240102","0012345",6460,"2330",2,0,10,1000,0,0])",
         "invalid length 10, expected struct Unrealized with 11 elements"},
        {R"(["d","s",1,"x",1,0,1,1,1,0,0,0])", "invalid length 12, expected fewer elements in array"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<Unrealized>(text), message) << text;
}

TEST(UnrealizedRecords, ListFromReply) {
    // The second element of `XBBASLDRS` is never read, since the list is taken from element 0
    // only.
    auto block = parse_json(std::string(R"({"XBBASLDRS":[{"XBBASSETS":{"XBBASSETS":[)") + std::string(unrealized) +
                            "]}},{\"ignored\":1}]}");
    auto list = UnrealizedData::list_from_reply(std::move(block));
    ASSERT_TRUE(list.has_value()) << list.error().message();
    ASSERT_EQ(list->size(), 1U);
    EXPECT_EQ(list->front().stock_no, "2330");

    const Error empty_target = sdk_error(Kind::EmptyTargetResponseError);
    // No value and an empty `XBBASLDRS` both count as an empty target. A map keyed "0" is not
    // accepted in place of the array. A record missing `sett` fails the whole list rather than
    // being skipped.
    const std::pair<std::optional<json::Value>, Error> failures[] = {
        {std::nullopt, empty_target},
        {parse_json(R"({"XBBASLDRS":[]})"), empty_target},
        {parse_json(R"({"XBBASLDRS":{"0":{}}})"),
         sdk_error(Kind::ResponseParseError, "invalid type: map, expected a sequence")},
        {parse_json(R"({"XBBASLDRS":[{"XBBASSETS":{"XBBASSETS":[{"date":"d"}]}}]})"),
         sdk_error(Kind::ResponseParseError, "missing field `sett`")},
    };
    for (const auto& [value, expected] : failures) {
        const auto r = UnrealizedData::list_from_reply(value);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), expected) << r.error().message();
    }
}

// A realized record of the given stock, side, quantity, price and profit-and-loss detail.
std::string realized(std::string_view symb, int losh, int qty, double price, std::string_view details,
                     int astr = 0) {
    // These are the base fields every realized record shares; oppr is overwritten below, and the
    // caller's values fill in the rest.
    auto v = parse_json(R"({"comp":6460,"date":"20240102","oppr":0,"sett":"0012345"})");
    v["symb"] = symb;
    v["losh"] = losh;
    v["opsh"] = qty;
    v["oppr"] = price;
    v["astr"] = astr;
    // The details text is parsed as JSON, so a test can pass a malformed detail list and see it
    // refused.
    v["XBBOPAST"] = parse_json(details);
    return json::write(v);
}

json::Value realized_block(const std::vector<std::string>& records) {
    std::string list = "[";
    // The opening bracket makes the size 1, so a comma goes before every record except the first.
    for (const auto& r : records) list += (list.size() > 1 ? "," : "") + r;
    return parse_json(R"({"XBBOPACCS":[{"XBBOPRNSS":{"XBBOPRNSS":)" + list + "]}}]}");
}

TEST(RealizedRecords, ProfitAndLossFromTheFirstDetail) {
    // Only the first detail counts, and a missing key reads as 0. A detail may itself be
    // positional, with null reading as 0. An empty list leaves both values at 0.
    const std::tuple<std::string_view, std::int32_t, std::int32_t> cases[] = {
        {R"([{"jodo10060":500,"joco10060":20},{"jodo10060":9,"joco10060":9}])", 500, 20},
        {R"([{"joco10060":15},{"jodo10060":9}])", 0, 15},
        {R"([{}])", 0, 0},
        {R"([[null,5]])", 0, 5},
        {R"([])", 0, 0},  // no detail at all: nothing realized is listed
    };
    for (const auto& [details, profit, loss] : cases) {
        auto inner = deserialize<RealizedInner>(parse_json(realized("2330", 1, 1000, 500.0, details)));
        ASSERT_TRUE(inner.has_value()) << details;
        const auto r = Realized::from_inner(std::move(*inner));
        EXPECT_EQ(r.realized_profit, profit) << details;
        EXPECT_EQ(r.realized_loss, loss) << details;
        EXPECT_EQ(r.branch_no, "6460");
        EXPECT_EQ(r.account, "0012345");
        EXPECT_EQ(r.filled_qty, 1000);
        EXPECT_EQ(r.filled_price, 500.0);
    }
    // In this positional record the first detail is the array [10,null], giving profit 10 and a
    // loss of 0 from the null.
    auto by_position = deserialize<RealizedInner>(
        parse_json(R"(["20240102",6460,"0012345","2330",2,1000,500.5,3,[[10,null],{"jodo10060":99}]])"));
    ASSERT_TRUE(by_position.has_value()) << by_position.error().message();
    EXPECT_EQ(Realized::from_inner(std::move(*by_position)),
              (Realized{.date = "20240102", .branch_no = "6460", .account = "0012345", .stock_no = "2330",
                        .buy_sell = BSAction::Sell, .filled_qty = 1000, .filled_price = 500.5,
                        .order_type = OrderType::Margin, .realized_profit = 10, .realized_loss = 0}));

    // Refused: a fractional profit, details given as a map, a positional detail of one element
    // instead of two, and a positional record lacking its ninth element, the detail list.
    const std::pair<std::string, std::string_view> refusals[] = {
        {realized("2330", 1, 1, 1.0, R"([{"jodo10060":1.5}])"), "invalid type: floating point `1.5`, expected i32"},
        {realized("2330", 1, 1, 1.0, R"({"jodo10060":1})"), "invalid type: map, expected a sequence"},
        {realized("2330", 1, 1, 1.0, R"([[5]])"), "invalid length 1, expected struct DetailInner with 2 elements"},
        {R"(["d",6460,"s","x",1,1,1.0,0])", "invalid length 8, expected struct RealizedInner with 9 elements"},
    };
    for (const auto& [text, message] : refusals) EXPECT_EQ(error_reading<RealizedInner>(text), message) << text;
    // The response body is positional too, so an empty array lacks the one `XBBOPACCS` element.
    EXPECT_EQ(error_reading<RealizedResponse>("[]"), "invalid length 0, expected struct RealizedResponse with 1 element");
    // A null XBBOPACCS reads as no block, which list_from_reply reports as an empty target.
    EXPECT_FALSE(deserialize<RealizedResponse>(parse_json(R"({"XBBOPACCS":null})"))->block.has_value());
}

TEST(RealizedRecords, ListFromReply) {
    auto list = Realized::list_from_reply(realized_block({realized("2330", 1, 1000, 500.0, "[{}]"),
                                                          realized("2317", 2, 2000, 100.5, "[{}]")}));
    ASSERT_TRUE(list.has_value()) << list.error().message();
    ASSERT_EQ(list->size(), 2U);
    EXPECT_EQ(list->at(1).stock_no, "2317");
    EXPECT_EQ(list->at(1).buy_sell, BSAction::Sell);
    EXPECT_EQ(Realized::list_from_reply(std::nullopt).error(), sdk_error(Kind::EmptyTargetResponseError));
    EXPECT_EQ(Realized::list_from_reply(realized_block({R"({"date":"d"})"})).error(),
              sdk_error(Kind::ResponseParseError, "missing field `comp`"));
}

// Finds the first summary matching the stock and side, ignoring order type; returns null when none
// matches.
const RealizedSummary* find(const std::vector<RealizedSummary>& list, std::string_view stock, BSAction side) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const auto& s) { return s.stock_no == stock && s.buy_sell == side; });
    return it == list.end() ? nullptr : &*it;
}

TEST(RealizedSummaries, SumPerStockSideAndOrderType) {
    // 2330 Buy Stock sums 1000 at 500.0 and 2000 at 530.0 into 3000 at 520.0, with 100 − 40 = 60.
    // 2317 Buy takes 1000 at 10.0 and 3000 at 12.0, a value of 46000 over 4000, giving 11.5, with
    // 500 − 200 = 300. The 2330 Sell record keeps its loss as −7. The last record, astr 3, forms
    // its own Margin group.
    auto summary = RealizedSummary::list_from_reply(
        realized_block({realized("2330", 1, 1000, 500.0, R"([{"jodo10060":100}])"),
                        realized("2317", 1, 1000, 10.0, R"([{"jodo10060":500,"joco10060":0}])"),
                        realized("2330", 1, 2000, 530.0, R"([{"jodo10060":0,"joco10060":40}])"),
                        realized("2330", 2, 1000, 540.0, R"([{"joco10060":7}])"),
                        realized("2317", 1, 3000, 12.0, R"([{"jodo10060":0,"joco10060":200}])"),
                        realized("2330", 1, 500, 1.0, "[{}]", 3)}),
        "20240102", "20240102");
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    ASSERT_EQ(summary->size(), 4U);  // 2330 Buy Stock, 2317 Buy Stock, 2330 Sell Stock, 2330 Buy Margin

    // There are two 2330 Buy groups; find returns the Stock one because its first record comes
    // before the Margin record.
    const auto* buy = find(*summary, "2330", BSAction::Buy);
    ASSERT_NE(buy, nullptr);
    EXPECT_EQ(*buy, (RealizedSummary{.start_date = "20240102", .end_date = "20240102", .branch_no = "6460",
                                     .account = "0012345", .stock_no = "2330", .buy_sell = BSAction::Buy,
                                     .order_type = OrderType::Stock, .filled_qty = 3000,
                                     .filled_avg_price = 520.0, .realized_profit_and_loss = 60}));
    const auto* other = find(*summary, "2317", BSAction::Buy);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->filled_qty, 4000);
    EXPECT_EQ(other->filled_avg_price, 11.5);
    EXPECT_EQ(other->realized_profit_and_loss, 300);
    const auto* sell = find(*summary, "2330", BSAction::Sell);
    ASSERT_NE(sell, nullptr);
    EXPECT_EQ(sell->realized_profit_and_loss, -7);
    const auto margin = std::count_if(summary->begin(), summary->end(),
                                      [](const auto& s) { return s.order_type == OrderType::Margin; });
    EXPECT_EQ(margin, 1);
}

TEST(RealizedSummaries, ZeroQuantityAveragesToZeroAndSumsWrap) {
    // Quantities summing to 0, with and without a value: 0, never NaN or infinity.
    const std::vector<std::string> zero_groups[] = {
        {realized("2330", 1, 0, 500.0, "[{}]"), realized("2330", 1, 0, 530.0, "[{}]")},
        {realized("2330", 1, 1000, 500.0, "[{}]"), realized("2330", 1, -1000, 400.0, "[{}]")},
        {realized("2330", 1, 0, 0.0, "[{}]")},
    };
    // Without the zero check, the second group would divide 100000 by 0 into infinity, and the
    // third would divide 0 by 0 into NaN.
    for (const auto& records : zero_groups) {
        auto summary = RealizedSummary::list_from_reply(realized_block(records), "s", "e");
        ASSERT_TRUE(summary.has_value());
        ASSERT_EQ(summary->size(), 1U);
        EXPECT_EQ(summary->front().filled_qty, 0);
        EXPECT_EQ(summary->front().filled_avg_price, 0.0);
        EXPECT_FALSE(std::isnan(summary->front().filled_avg_price));
    }

    // The quantity 2147483647 + 2 wraps to −2147483647. Profit and loss sum as 2147483647 − 0 plus
    // 0 − (−2147483648), which is 4294967295 and fits in 64 bits.
    auto wrapped = RealizedSummary::list_from_reply(
        realized_block({realized("2330", 1, 2147483647, 1.0, R"([{"jodo10060":2147483647}])"),
                        realized("2330", 1, 2, 1.0, R"([{"joco10060":-2147483648}])")}),
        "s", "e");
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(wrapped->front().filled_qty, -2147483647);
    EXPECT_EQ(wrapped->front().realized_profit_and_loss, 4294967295);
}

TEST(RealizedSummaries, EmptyMissingAndMalformedReplies) {
    // A reply whose list is present but empty succeeds with no summaries, unlike a reply whose
    // list is missing.
    auto empty = RealizedSummary::list_from_reply(realized_block({}), "s", "e");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    const Error empty_target = sdk_error(Kind::EmptyTargetResponseError);
    // An element without the nested list is an empty target, and a string in place of the array is
    // a parse error. One bad record fails the whole summary.
    const std::pair<std::optional<json::Value>, Error> failures[] = {
        {std::nullopt, empty_target},
        {parse_json(R"({"XBBOPACCS":[{}]})"), empty_target},
        {parse_json(R"({"XBBOPACCS":"x"})"), sdk_error(Kind::ResponseParseError, R"(invalid type: string "x", expected a sequence)")},
        {realized_block({R"({"date":"d"})"}), sdk_error(Kind::ResponseParseError, "missing field `comp`")},
    };
    for (const auto& [value, expected] : failures) {
        const auto r = RealizedSummary::list_from_reply(value, "s", "e");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), expected) << r.error().message();
    }
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock::profit

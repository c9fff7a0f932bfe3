/*
 * Checks how one day's settlement record is read from JSON, in object or positional form, and how
 * SettlementData::from_reply builds an account and its list of records from a reply. A record's
 * amounts come from the first value of its inner `XBBOPLDRS` list, and its totals are derived from
 * those amounts. A wrapper that cannot be read leaves only the date, while a bad date or a bad
 * outer shape is refused with the reading message. Reply failures split into the empty-target kind
 * and the parse kind.
 */
#include "tavik/models/stock/settlement.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "testing/reading.hpp"

namespace sdk_core::tavik::models::stock::settlement {
namespace {

using sdk_core::testing::error_reading;
using sdk_core::testing::parse_json;
using sdk_core::testing::sdk_error;
using Kind = types::SdkError::Kind;

// Reads the text as a SettlementHidden and returns its Settlement; a failed read is reported with
// its message and yields a default Settlement, so the comparison that follows fails as well.
Settlement settlement_of(std::string_view text) {
    auto s = SettlementHidden::from_value(json::Document(parse_json(text)));
    EXPECT_TRUE(s.has_value()) << text << "\n" << (s ? "" : s.error().message());
    return s ? std::move(*s) : Settlement{};
}

// A settlement with its date only.
Settlement date_only(std::string date) {
    // Every other member keeps its default, which is what a record reads to when its amounts
    // cannot be read.
    Settlement s;
    s.date = std::move(date);
    return s;
}

// Only the first of the two values is read, so the one with `setd` 20240105 changes nothing;
// `cror1` 100000 becomes buy_value, `cror1000` 100142 is negated to buy_settlement -100142,
// `dbor1` 50000 becomes sell_value and `dbor1000` 49779 stays positive as sell_settlement.
TEST(SettlementRecords, AmountsAndTotalsFromTheFirstValue) {
    Settlement expected = date_only("20240102");
    expected.settlement_date = "20240104";
    expected.buy_value = 100000;
    expected.buy_fee = 142;
    expected.buy_settlement = -100142;
    expected.sell_value = 50000;
    expected.sell_fee = 71;
    expected.sell_settlement = 49779;
    expected.sell_tax = 150;
    // The totals trace the sums: 100000 + 50000 = 150000 traded, fees 142 + 71 = 213, tax 150 from
    // the sell side alone, and -100142 + 49779 = -50363 settled.
    expected.total_bs_value = 150000;
    expected.total_fee = 213;
    expected.total_tax = 150;
    expected.total_settlement_amount = -50363;
    EXPECT_EQ(settlement_of(R"({"date":"20240102","XBBOPLDRS":{"XBBOPLDRS":[
        {"setd":"20240104","cror1":100000,"crtx10":142,"cror1000":100142,"dbor1":50000,"crmx10":71,
         "crmx20":150,"dbor1000":49779},
        {"setd":"20240105","cror1":1}]}})"),
              expected);

    // Every amount absent: the totals are 0; the currency is kept when given.
    Settlement bare = date_only("20240102");
    bare.settlement_date = "20240104";
    // Absent amounts stay unset, yet each total is still set, to 0.
    bare.total_bs_value = bare.total_fee = bare.total_tax = bare.total_settlement_amount = 0;
    bare.currency = "TWD";
    // Fully positional: the record is a two-element array, the wrapper an object, and the value a
    // ten-element array whose last element is the currency.
    EXPECT_EQ(settlement_of(R"(["20240102",{"XBBOPLDRS":[["20240104",null,null,null,null,null,null,null,null,"TWD"]]}])"),
              bare);

    Settlement one_side = date_only("20240102");
    one_side.settlement_date = "20240104";
    // With only `dbor1000` given, the settled total equals the sell side, since a missing amount
    // counts as 0 in the sums.
    one_side.sell_settlement = 3000;
    one_side.total_bs_value = one_side.total_fee = one_side.total_tax = 0;
    one_side.total_settlement_amount = 3000;
    EXPECT_EQ(settlement_of(R"({"date":"20240102","XBBOPLDRS":{"XBBOPLDRS":[{"setd":"20240104","dbor1000":3000}]}})"),
              one_side);
    // The wrapper by position: its one element is the list.
    EXPECT_EQ(settlement_of(R"({"date":"20240102","XBBOPLDRS":[[{"setd":"20240104","dbor1000":3000}]]})"), one_side);
}

TEST(SettlementRecords, ArithmeticWrapsInsteadOfOverflowing) {
    // `cror1` at the largest i64 plus `dbor1` 1 wraps to the lowest, and `cror1000` at the lowest
    // negates to itself.
    const auto s = settlement_of(R"({"date":"d","XBBOPLDRS":{"XBBOPLDRS":[{"setd":"s",
        "cror1":9223372036854775807,"dbor1":1,"cror1000":-9223372036854775808,"dbor1000":0}]}})");
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(s.total_bs_value, lowest);
    EXPECT_EQ(s.buy_settlement, lowest);
    // The settled total is that lowest buy side plus a sell side of 0.
    EXPECT_EQ(s.total_settlement_amount, lowest);
}

TEST(SettlementRecords, UnreadableAmountsLeaveTheDateAlone) {
    const std::string_view cases[] = {
        R"({"date":"20240102"})",
        R"({"date":"20240102","XBBOPLDRS":null})",
        R"({"date":"20240102","XBBOPLDRS":"x"})",
        R"({"date":"20240102","XBBOPLDRS":5})",
        R"({"date":"20240102","XBBOPLDRS":{}})",
        R"({"date":"20240102","XBBOPLDRS":{"XBBOPLDRS":null}})",
        R"({"date":"20240102","XBBOPLDRS":{"XBBOPLDRS":[]}})",
        // The list straight under the record's key, without the inner one.
        R"({"date":"20240102","XBBOPLDRS":[{"setd":"20240104","cror1":1}]})",
        // One good value and one without `setd`.
        R"({"date":"20240102","XBBOPLDRS":{"XBBOPLDRS":[{"setd":"20240104"},{"cror1":1}]}})",
        R"(["20240102"])",
    };
    // Each wrapper here fails to read, and the record then keeps its date with no amounts instead
    // of failing; this holds even when an earlier value in the list is good, and for a positional
    // record with one element.
    for (const auto text : cases) EXPECT_EQ(settlement_of(text), date_only("20240102")) << text;
}

TEST(SettlementRecords, Refusals) {
    const std::pair<std::string_view, std::string_view> hidden[] = {
        {R"({"XBBOPLDRS":{"XBBOPLDRS":[{"setd":"s"}]}})", "missing field `date`"},
        {R"({"date":5})", "invalid type: integer `5`, expected a string"},
        {R"([])", "invalid length 0, expected struct SettlementHidden with 2 elements"},
        {R"(["d",null,null])", "invalid length 3, expected fewer elements in array"},
        {R"("d")", R"(invalid type: string "d", expected struct SettlementHidden)"},
    };
    // error_reading reads the text as the given type and gives the message of its failure; a
    // record is refused only for its date or its outer shape.
    for (const auto& [text, message] : hidden) EXPECT_EQ(error_reading<SettlementHidden>(text), message) << text;
    const std::pair<std::string_view, std::string_view> values[] = {
        {R"({"cror1":1})", "missing field `setd`"},
        {R"({"setd":"s","cror1":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"setd":"s","curr":null})", "<read>"},
        {R"(["s"])", "invalid length 1, expected struct SettlementValue with 10 elements"},
    };
    // Read directly, a value needs `setd` and integer amounts, and a one-element positional array
    // is refused against the ten expected.
    for (const auto& [text, message] : values) EXPECT_EQ(error_reading<SettlementValue>(text), message) << text;
    // Wrapper and SettlementResponse each need one element when positional.
    EXPECT_EQ(error_reading<Wrapper>("[]"), "invalid length 0, expected struct Wrapper with 1 element");
    EXPECT_EQ(error_reading<SettlementResponse>("[]"),
              "invalid length 0, expected struct SettlementResponse with 1 element");
}

TEST(SettlementData, FromReply) {
    // The integer `comp` becomes the text branch_no, `ptid` the account, and each entry of
    // `XBBOPACCS` one record.
    auto data = SettlementData::from_reply(parse_json(R"({"comp":6460,"ptid":"0012345","XBBOPACCS":[
        {"date":"20240102","XBBOPLDRS":{"XBBOPLDRS":[{"setd":"20240104","cror1000":5000,"dbor1000":3000}]}},
        {"date":"20240103"}]})"));
    ASSERT_TRUE(data.has_value()) << data.error().message();
    EXPECT_EQ(data->account, (AccountRes{.branch_no = "6460", .account = "0012345"}));
    ASSERT_TRUE(data->details.has_value());
    ASSERT_EQ(data->details->size(), 2U);
    // `cror1000` 5000 negates to -5000, and adding the sell side 3000 gives -2000.
    EXPECT_EQ(data->details->at(0).buy_settlement, -5000);
    EXPECT_EQ(data->details->at(0).sell_settlement, 3000);
    EXPECT_EQ(data->details->at(0).total_settlement_amount, -2000);
    // The second entry, with only its date, reads to a date-only record.
    EXPECT_EQ(data->details->at(1), date_only("20240103"));

    // A negative `comp` is printed with its sign, and an empty `XBBOPACCS` gives a present but
    // empty list.
    auto negative = SettlementData::from_reply(parse_json(R"({"comp":-12,"ptid":"p","XBBOPACCS":[]})"));
    ASSERT_TRUE(negative.has_value());
    EXPECT_EQ(negative->account.branch_no, "-12");
    EXPECT_TRUE(negative->details->empty());

    const Error empty_target = sdk_error(Kind::EmptyTargetResponseError);
    // An absent reply, an absent `comp`, `ptid` or `XBBOPACCS`, or a null `XBBOPACCS` is the
    // empty-target kind; a wrong type, one entry without a date, or an array at the top is the
    // parse kind carrying the reading message, and one bad entry fails the whole reply.
    const std::pair<std::optional<json::Value>, Error> failures[] = {
        {std::nullopt, empty_target},
        {parse_json(R"({"comp":6460,"XBBOPACCS":[]})"), empty_target},
        {parse_json(R"({"ptid":"p","XBBOPACCS":[]})"), empty_target},
        {parse_json(R"({"comp":6460,"ptid":"p"})"), empty_target},
        {parse_json(R"({"comp":6460,"ptid":"p","XBBOPACCS":null})"), empty_target},
        {parse_json(R"({"comp":6460,"ptid":5,"XBBOPACCS":[]})"),
         sdk_error(Kind::ResponseParseError, "invalid type: integer `5`, expected a string")},
        {parse_json(R"({"comp":"6460","ptid":"p","XBBOPACCS":[]})"),
         sdk_error(Kind::ResponseParseError, R"(invalid type: string "6460", expected i64)")},
        {parse_json(R"({"comp":6460,"ptid":"p","XBBOPACCS":{}})"),
         sdk_error(Kind::ResponseParseError, "invalid type: map, expected a sequence")},
        {parse_json(R"({"comp":6460,"ptid":"p","XBBOPACCS":[{"date":"d"},{"XBBOPLDRS":null}]})"),
         sdk_error(Kind::ResponseParseError, "missing field `date`")},
        {parse_json(R"([1])"), sdk_error(Kind::ResponseParseError, "invalid type: sequence, expected a map")},
    };
    for (const auto& [value, expected] : failures) {
        const auto r = SettlementData::from_reply(value);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), expected) << r.error().message();
    }
}

// debug_text quotes each string and escapes the newline as \n.
TEST(SettlementData, AccountDebugText) {
    EXPECT_EQ((AccountRes{.branch_no = "6460", .account = "00\n1"}).debug_text(),
              R"(AccountRes { branch_no: "6460", account: "00\n1" })");
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock::settlement

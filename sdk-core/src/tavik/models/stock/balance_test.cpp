/*
 * Tests BankRemain in two ways. One reads a single record, by key and by position, and checks the
 * exact error texts. The other runs from_reply over whole reply bodies. Those bodies are built by
 * wrapping a records text at the reply's nested path, so each case states only the list. The
 * failure cases check that a missing list and a list with no TWD record both give
 * EmptyTargetResponseError. A TWD record or body that cannot be read gives OtherError with the
 * reading text alone.
 */
#include "tavik/models/stock/balance.hpp"

#include <string>

#include <gtest/gtest.h>

#include "testing/reading.hpp"

namespace sdk_core::tavik::models::stock::balance {
namespace {

using sdk_core::testing::error_reading;
using sdk_core::testing::parse_json;
using sdk_core::testing::sdk_error;
using Kind = types::SdkError::Kind;

// Puts `records` at "/XBBASLDRS/XBBASLDRS/0/XBBASLDRS/XBBASLDRS". Passing a non-list text here
// builds a body of the wrong shape.
json::Value reply(std::string_view records) {
    return parse_json(std::string(R"({"TAStatus":{"code":0},"XBBASLDRS":{"XBBASLDRS":[{"XBBASLDRS":{"XBBASLDRS":)") +
                      std::string(records) + "}}]}}");
}

TEST(BankRemain, ReadsByKeyAndByPosition) {
    auto by_key = deserialize<BankRemain>(
        parse_json(R"({"comp":6460,"curr":"TWD","dbor":1500000,"dbpr":1200000,"sett":"0012345"})"));
    ASSERT_TRUE(by_key.has_value());
    EXPECT_EQ(*by_key, (BankRemain{.branch_no = "6460", .account = "0012345", .currency = "TWD",
                                   .balance = 1500000, .available_balance = 1200000}));
    // Positional form follows the order of fields(): comp, sett, curr, dbor, dbpr. A whole float
    // 6460.0 still gives branch text "6460".
    EXPECT_EQ(deserialize<BankRemain>(parse_json(R"([6460.0,"0012345","TWD",1,2])"))->branch_no, "6460");

    // A quoted `comp` is refused because NumberText wants a number. Four array elements are too
    // few for five fields.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"comp":"6460","curr":"TWD","dbor":1,"dbpr":2,"sett":"s"})", R"(invalid type: string "6460", expected f64)"},
        {R"({"comp":6460,"curr":"TWD","dbpr":2})", "missing field `sett`"},
        {R"([6460,"s","TWD",1])", "invalid length 4, expected struct BankRemain with 5 elements"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<BankRemain>(text), message) << text;
}

TEST(BankRemain, FromReplyKeepsTheFirstTwdRecord) {
    // The second USD record lacks `dbor` and `dbpr`. It would fail to read, but the filter passes
    // it over. The fourth, a later TWD record, must not win over the third.
    auto first = BankRemain::from_reply(reply(R"([
        {"comp":6460,"curr":"USD","dbor":9,"dbpr":9,"sett":"0012345"},
        {"comp":6460,"curr":"USD","sett":"unreadable but passed over"},
        {"comp":6460,"curr":"TWD","dbor":1500000,"dbpr":1200000,"sett":"0012345"},
        {"comp":6460,"curr":"TWD","dbor":1,"dbpr":1,"sett":"0012345"}])"));
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->balance, 1500000);
    EXPECT_EQ(first->available_balance, 1200000);

    const Error empty_target = sdk_error(Kind::EmptyTargetResponseError);
    const std::pair<json::Value, Error> failures[] = {
        {reply(R"([{"comp":6460,"curr":"USD","dbor":9,"dbpr":9,"sett":"0012345"}])"), empty_target},
        {reply("[]"), empty_target},
        {parse_json(R"({"XBBASLDRS":{"XBBASLDRS":[]}})"), empty_target},
        {parse_json(R"({"TAStatus":{}})"), empty_target},
        // A TWD record that cannot be read, and a body not of the reply's shape, carry the text alone.
        {reply(R"([{"comp":6460,"curr":"TWD","dbor":1.5,"dbpr":1,"sett":"s"}])"),
         sdk_error(Kind::OtherError, "invalid type: floating point `1.5`, expected i64")},
        {reply(R"({"curr":"TWD"})"), sdk_error(Kind::OtherError, "invalid type: map, expected a sequence")},
        {parse_json(R"({"XBBASLDRS":"none"})"), sdk_error(Kind::OtherError, R"(invalid type: string "none", expected a map)")},
    };
    for (const auto& [body, expected] : failures) {
        const auto r = BankRemain::from_reply(body);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), expected) << r.error().message();
    }
    // An OtherError's message is its text with nothing added.
    EXPECT_EQ(sdk_error(Kind::OtherError, "missing field `sett`").message(), "missing field `sett`");
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock::balance

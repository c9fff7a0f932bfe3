/*
 * Checks that login-reply records read from gateway JSON, in both object form and positional array
 * form, and that bad input fails with the exact expected error text. The full gateway reply covers
 * the personal record and the two-level account list. The edge-case tables cover optional and
 * defaulted fields, array lengths, null handling, wrong types and missing fields.
 */
#include "tavik/models/auth/account.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace sdk_core::tavik::models::auth {
namespace {

// The parse result is used without a check, so every text passed in must be valid JSON.
json::Value from(std::string_view text) { return *json::parse(text); }

template <class R>
std::string error_reading(std::string_view text) {
    // A successful read returns the marker "<read>", so one table can expect success or failure as
    // text.
    auto r = deserialize<R>(from(text));
    return r ? std::string("<read>") : r.error().message();
}

// A login reply as the gateway sends it, account list and personal record.
constexpr std::string_view login_reply = R"({
  "TAStatus": {"cause": "", "code": 0, "count": 1, "date": "20240102", "erro": "0", "time": "083001"},
  "XPPPARTYS": {"XPPPARTYS": [
    {"chmm_21": "10.0.0.1", "chmm_30": null, "chst_25": 0, "comp": 6460, "domn": 1, "mode": 0,
     "name": "王小明", "ptid": "0012345"},
    {"comp": 6460.0, "domn": 2, "mode": 10000, "name": "王小明", "ptid": "F001"}
  ]},
  "XPSAUTHN": {"auea": "天後到期", "auec": "您的密碼將於", "ausq": 3, "lmor": "https://gw//10.0.0.1", "ptid": "A123456789"}
})";

TEST(LoginRecords, ReadAGatewayLoginReply) {
    auto reply = deserialize<AccountResponse>(from(login_reply));
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    EXPECT_EQ(reply->personal.ptid, "A123456789");
    EXPECT_EQ(reply->personal.auec, "您的密碼將於");
    EXPECT_EQ(reply->personal.auea, "天後到期");
    EXPECT_EQ(reply->personal.lmor, "https://gw//10.0.0.1");
    EXPECT_EQ(reply->personal.ausq, 3);
    ASSERT_TRUE(reply->parties.has_value());

    // The account array sits one level down, under XPPPARTYS inside the kept XPPPARTYS value, and
    // is read apart from the reply itself.
    auto accounts = read_list<AccountInner>(std::move((*reply->parties)["XPPPARTYS"]));
    ASSERT_TRUE(accounts.has_value()) << accounts.error().message();
    ASSERT_EQ(accounts->size(), 2U);
    const auto& first = accounts->at(0);
    // comp arrives as the JSON number 6460 and is stored as its shortest text.
    EXPECT_EQ(first.comp, "6460");
    EXPECT_EQ(first.ptid, "0012345");
    EXPECT_EQ(first.domn, 1);
    EXPECT_EQ(first.chmm_21, "10.0.0.1");
    EXPECT_FALSE(first.chmm_30.has_value());
    EXPECT_EQ(first.chst_25, 0);
    EXPECT_EQ(first.name, "王小明");
    const auto& second = accounts->at(1);
    // 6460.0 shortens to the same "6460", so an integral float gives the same result as an
    // integer.
    EXPECT_EQ(second.comp, "6460");
    EXPECT_EQ(second.mode, 10000);
    // An absent chst_25 reads as empty, while the first account's 0 is kept. The null chmm_30
    // above also reads as empty.
    EXPECT_FALSE(second.chst_25.has_value());
}

TEST(LoginRecords, PersonalInfoEdges) {
    auto minimal = deserialize<AccountResponse>(from(R"({"XPSAUTHN":{"ptid":"A1"}})"));
    ASSERT_TRUE(minimal.has_value());
    EXPECT_FALSE(minimal->personal.auec.has_value());
    EXPECT_FALSE(minimal->personal.auea.has_value());
    EXPECT_FALSE(minimal->personal.lmor.has_value());
    EXPECT_EQ(minimal->personal.ausq, 0);
    EXPECT_FALSE(minimal->parties.has_value());

    // In array form the trailing defaulted ausq may be left out and takes 0. The four leading
    // slots must still be present, even when they hold null.
    auto four = deserialize<PersonalInfo>(from(R"(["A1",null,null,null])"));
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(four->ausq, 0);
    EXPECT_EQ(deserialize<PersonalInfo>(from(R"(["A1",null,null,null,5])"))->ausq, 5);

    // Each row pairs an input with its exact message. The rows cover too few elements, too many
    // elements, null given for the non-optional ausq in both forms, and a missing ptid.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(["A1",null,null])", "invalid length 3, expected struct PersonalInfo with 5 elements"},
        {R"(["A1",null,null,null,0,0])", "invalid length 6, expected fewer elements in array"},
        {R"(["A1",null,null,null,null])", "invalid type: null, expected i32"},
        {R"({"ptid":"A1","ausq":null})", "invalid type: null, expected i32"},
        {R"({"ausq":1})", "missing field `ptid`"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<PersonalInfo>(text), message) << text;

    EXPECT_EQ(error_reading<AccountResponse>(R"({"XPPPARTYS":{}})"), "missing field `XPSAUTHN`");
    EXPECT_EQ(error_reading<AccountResponse>(R"({"XPSAUTHN":null})"), "invalid type: null, expected struct PersonalInfo");
    // Position 0 is the optional parties slot, so a null there still reads.
    EXPECT_EQ(error_reading<AccountResponse>(R"([null,{"ptid":"A1"}])"), "<read>");
    EXPECT_EQ(error_reading<AccountResponse>(R"([{"ptid":"A1"}])"),
              "invalid length 1, expected struct AccountResponse with 2 elements");
}

TEST(LoginRecords, AccountInnerRefusals) {
    // comp takes only JSON numbers, so a quoted "6460" fails as a string where f64 was expected.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"comp":"6460","ptid":"p","domn":1,"mode":0,"name":"n"})", R"(invalid type: string "6460", expected f64)"},
        {R"({"comp":6460,"ptid":"p","domn":1,"mode":0})", "missing field `name`"},
        {R"({"comp":6460,"ptid":"p","domn":1,"mode":0,"name":"n","chst_25":"0"})",
         R"(invalid type: string "0", expected i32)"},
        {R"([6460,"p",1,0,null,null,null])", "invalid length 7, expected struct AccountInner with 8 elements"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<AccountInner>(text), message) << text;
    // Eight elements, with nulls in the three optional slots, read successfully. This contrasts
    // with the seven-element row that is refused.
    EXPECT_EQ(deserialize<AccountInner>(from(R"([6460,"p",1,0,null,null,null,"n"])"))->name, "n");
}

}  // namespace
}  // namespace sdk_core::tavik::models::auth

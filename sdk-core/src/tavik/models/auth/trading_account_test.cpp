/*
 * Tests how Account reads login replies: the domain names from_inner gives, which accounts
 * list_from_login_reply keeps and in what order, the exact error each malformed reply gives, how
 * login_ip_from_reply cuts the IP out of `lmor`, and how list_from_dma_login_reply narrows the
 * usable accounts to the login IP. Every reply is written as JSON text and read through
 * deserialize in reply_of, so each case takes the same reading path as a real reply. The shared
 * mixed_accounts list holds one account failing each test, then one usable stock account and one
 * usable futopt account at different IPs.
 */
#include "tavik/models/auth/trading_account.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/reading.hpp"

namespace sdk_core::tavik::models::auth {
namespace {

using sdk_core::testing::parse_json;
using sdk_core::testing::sdk_error;
using Kind = types::SdkError::Kind;

// Reads a reply from JSON text. If reading fails, the test is marked failed with the text shown,
// and an empty AccountResponse is returned so the calling test still runs on.
AccountResponse reply_of(std::string_view text) {
    auto reply = deserialize<AccountResponse>(parse_json(text));
    EXPECT_TRUE(reply.has_value()) << text;
    return reply ? std::move(*reply) : AccountResponse{};
}

// A login reply with the given accounts and login source.
AccountResponse login_reply(std::string_view accounts, std::string_view lmor = R"("https://gw.example//10.1.2.3")") {
    return reply_of(std::string(R"({"XPPPARTYS":{"XPPPARTYS":)") + std::string(accounts) +
                    R"(},"XPSAUTHN":{"ptid":"A123456789","lmor":)" + std::string(lmor) + "}}");
}

// Flattens a result into "account/type" strings so a whole list compares in one EXPECT_EQ; an
// error result gives an empty vector, which then shows as a mismatch against the expected list.
std::vector<std::string> numbers(const Result<std::vector<Account>>& accounts) {
    std::vector<std::string> out;
    if (accounts) {
        for (const auto& a : *accounts) out.push_back(a.account + "/" + a.account_type);
    }
    return out;
}

// Accounts that each break one of the tests, and two usable ones.
constexpr std::string_view mixed_accounts = R"([
  {"comp":6460,"ptid":"closed","domn":1,"mode":10000,"chst_25":0,"name":"n","chmm_21":"10.1.2.3"},
  {"comp":6460,"ptid":"domain3","domn":3,"mode":0,"chst_25":0,"name":"n","chmm_21":"10.1.2.3"},
  {"comp":6460,"ptid":"unsigned","domn":1,"mode":0,"name":"n","chmm_21":"10.1.2.3"},
  {"comp":6460,"ptid":"flagged","domn":1,"mode":0,"chst_25":1,"name":"n","chmm_21":"10.1.2.3"},
  {"comp":6460,"ptid":"0012345","domn":1,"mode":0,"chst_25":0,"name":"王小明","chmm_30":"10.1.2.3"},
  {"comp":6460.0,"ptid":"F001","domn":2,"mode":1,"chst_25":0,"name":"王小明","chmm_21":"10.9.9.9"}
])";

// Domain 1 gives "stock" and 2 gives "futopt", while 3 and 0 both give an empty type; name, branch
// and account are copied across unchanged.
TEST(TradingAccount, FromInnerNamesTheDomain) {
    const std::pair<int, std::string_view> domains[] = {{1, "stock"}, {2, "futopt"}, {3, ""}, {0, ""}};
    for (const auto& [domn, type] : domains) {
        const auto a = Account::from_inner(AccountInner{.comp = "6460", .ptid = "0012345", .domn = domn,
                                                        .mode = 0, .chmm_21 = {}, .chmm_30 = {}, .chst_25 = 0,
                                                        .name = "王小明"});
        EXPECT_EQ(a, (Account{.name = "王小明", .branch_no = "6460", .account = "0012345",
                              .account_type = std::string(type)}));
    }
}

// Only the last two of mixed_accounts survive. "closed" has mode 10000, "domain3" has domn 3,
// "unsigned" lacks chst_25 and "flagged" has chst_25 1. The futopt account also shows that a
// `comp` written as 6460.0 and a mode of 1 are accepted.
TEST(TradingAccount, LoginKeepsTheUsableAccountsInReplyOrder) {
    EXPECT_EQ(numbers(Account::list_from_login_reply(login_reply(mixed_accounts))),
              (std::vector<std::string>{"0012345/stock", "F001/futopt"}));
    const auto only = Account::list_from_login_reply(login_reply(
        R"([{"comp":6460,"ptid":"0012345","domn":1,"mode":0,"chst_25":0,"name":"王小明"}])"));
    ASSERT_TRUE(only.has_value());
    EXPECT_EQ(only->front(), (Account{.name = "王小明", .branch_no = "6460", .account = "0012345",
                                      .account_type = "stock"}));
    // None usable is an empty list; the login service decides what that means.
    const auto none = Account::list_from_login_reply(
        login_reply(R"([{"comp":6460,"ptid":"p","domn":3,"mode":0,"chst_25":0,"name":"n"}])"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    // An empty account list is a success with no accounts; only a list that is missing or null at
    // either level is EmptyTargetResponseError.
    EXPECT_TRUE(Account::list_from_login_reply(login_reply("[]"))->empty());
}

TEST(TradingAccount, LoginReplyFailures) {
    const Error empty_target = sdk_error(Kind::EmptyTargetResponseError);
    // The first four replies lack the list or hold null at one of its two levels. The last three
    // reach the list but hold a string `comp`, a map where a sequence belongs, or a string where
    // the outer map belongs, and their messages must match word for word.
    const std::pair<std::string_view, Error> cases[] = {
        {R"({"XPSAUTHN":{"ptid":"A1"}})", empty_target},
        {R"({"XPPPARTYS":null,"XPSAUTHN":{"ptid":"A1"}})", empty_target},
        {R"({"XPPPARTYS":{},"XPSAUTHN":{"ptid":"A1"}})", empty_target},
        {R"({"XPPPARTYS":{"XPPPARTYS":null},"XPSAUTHN":{"ptid":"A1"}})", empty_target},
        {R"({"XPPPARTYS":{"XPPPARTYS":[{"comp":"6460","ptid":"p","domn":1,"mode":0,"name":"n"}]},"XPSAUTHN":{"ptid":"A1"}})",
         sdk_error(Kind::ResponseParseError, R"(invalid type: string "6460", expected f64)")},
        {R"({"XPPPARTYS":{"XPPPARTYS":{"comp":6460}},"XPSAUTHN":{"ptid":"A1"}})",
         sdk_error(Kind::ResponseParseError, "invalid type: map, expected a sequence")},
        {R"({"XPPPARTYS":"none","XPSAUTHN":{"ptid":"A1"}})",
         sdk_error(Kind::ResponseParseError, R"(invalid type: string "none", expected a map)")},
    };
    for (const auto& [text, expected] : cases) {
        const auto r = Account::list_from_login_reply(reply_of(text));
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error(), expected) << text << "\n" << r.error().message();
    }
}

TEST(TradingAccount, LoginIpIsTheTextAfterTheLastDoubleSlash) {
    const Error refused = sdk_error(Kind::LoginError2, "您的登入IP不符，請聯絡營業員");
    const std::pair<std::string_view, std::string_view> found[] = {
        {R"("https://gw.example//10.1.2.3")", "10.1.2.3"},
        {R"("a//b//10.0.0.7")", "10.0.0.7"},
        {R"("tcp//")", ""},
    };
    for (const auto& [lmor, ip] : found) EXPECT_EQ(login_ip_from_reply(login_reply("[]", lmor)), ip) << lmor;
    // A null `lmor`, a bare IP and a single slash all give the same LoginError2.
    for (const auto lmor : {"null", R"("10.1.2.3")", R"("a/b")"}) {
        EXPECT_EQ(login_ip_from_reply(login_reply("[]", lmor)).error(), refused) << lmor;
    }
    // The error's message puts "Login Error, " in front of the fixed text.
    EXPECT_EQ(refused.message(), "Login Error, 您的登入IP不符，請聯絡營業員");
}

TEST(TradingAccount, DmaLoginKeepsTheAccountsAtTheLoginIp) {
    // Only the usable account whose chmm_30 is the login IP; the unusable ones at that IP stay out.
    EXPECT_EQ(numbers(Account::list_from_dma_login_reply(login_reply(mixed_accounts))),
              (std::vector<std::string>{"0012345/stock"}));
    EXPECT_EQ(numbers(Account::list_from_dma_login_reply(login_reply(mixed_accounts, R"("x//10.9.9.9")"))),
              (std::vector<std::string>{"F001/futopt"}));

    // An IP that no usable account holds gives NoDmaIpError. Accounts that all fail the tests, or
    // no accounts at all, give NoTradeAccountError. A reply with no list reaches
    // EmptyTargetResponseError only because its `lmor` "x//1" yields an IP first. An account
    // without `comp` gives the reading error.
    const std::pair<AccountResponse, Error> failures[] = {
        {login_reply(mixed_accounts, R"("x//10.0.0.1")"), sdk_error(Kind::NoDmaIpError)},
        {login_reply(R"([{"comp":6460,"ptid":"p","domn":1,"mode":10000,"chst_25":0,"name":"n","chmm_21":"10.1.2.3"}])"),
         sdk_error(Kind::NoTradeAccountError)},
        {login_reply("[]"), sdk_error(Kind::NoTradeAccountError)},
        // The login IP is looked for first, even when the account list is fine.
        {login_reply(mixed_accounts, R"("10.1.2.3")"), sdk_error(Kind::LoginError2, "您的登入IP不符，請聯絡營業員")},
        {reply_of(R"({"XPSAUTHN":{"ptid":"A1","lmor":"x//1"}})"), sdk_error(Kind::EmptyTargetResponseError)},
        {login_reply(R"([{"ptid":"p"}])"), sdk_error(Kind::ResponseParseError, "missing field `comp`")},
    };
    for (const auto& [reply, expected] : failures) {
        const auto r = Account::list_from_dma_login_reply(reply);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), expected) << r.error().message();
    }
}

// The debug text quotes each string, escapes an inner quote as \" and puts the name last.
TEST(TradingAccount, DebugText) {
    const Account a{.name = "王\"小明", .branch_no = "6460", .account = "0012345", .account_type = "stock"};
    EXPECT_EQ(a.debug_text(),
              R"(Account { branch_no: "6460", account: "0012345", account_type: "stock", name: "王\"小明" })");
}

}  // namespace
}  // namespace sdk_core::tavik::models::auth

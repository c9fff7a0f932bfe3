// The batch order operations against the test gateway.
#include <gtest/gtest.h>

#include "tavik/tavik_sdk/stock/order.hpp"
#include "tavik/tavik_sdk/stock/trading_fixture.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace {

using constants::MarketType;
using constants::PriceType;
using models::stock::Order;

// Every order is a limit sell of 2330 at 580, ROD, stock type; only the market, quantity and
// custom field vary.
Order order_of(MarketType market, std::int64_t quantity, std::optional<std::string> user_def = std::nullopt) {
    return Order::make(constants::BSAction::Sell, "2330", "580", quantity, market, PriceType::Limit,
                       constants::TimeInForce::ROD, constants::OrderType::Stock, std::move(user_def));
}

// An order result with only seq_no set, which is all a cancel sends: each one becomes the txse key
// of its entry.
models::stock::order_result::OrderResult placed(std::string seq_no) {
    models::stock::order_result::OrderResult r{};
    r.seq_no = std::move(seq_no);
    return r;
}

TEST_F(TradingTest, BatchesSendOneSignedRequestWithNumberedKeys) {
    auto& sdk = logged_in_sdk();
    // Keys shared by every change and cancel body; the empty _oxtp is replaced by each case's
    // operation code.
    const json::Value change_keys = {{"_oxtp", ""}, {"lino", "0"}, {"sess", "0"}};
    const auto changes = [&](const char* oxtp, json::Value entries) {
        json::Value b = with_account(change_keys);
        b["_oxtp"] = oxtp;
        for (auto& [key, value] : entries.items()) b[key] = value;
        return b;
    };
    models::stock::ModifyPrice price_type_only{.txse = "7", .new_price_type = PriceType::LimitDown};
    models::stock::ModifyQuantity quantity{.txse = "8", .new_quantity = 2000};
    struct Case {
        const char* name;
        std::function<Result<PendingReply>(TavikSdk&)> send;
        json::Value body;
    };
    // Each entry's keys carry its 1-based position, so the second new order fills lino2, sess2 and
    // so on. The odd-lot order sends lino "20" and sess "1" where the common one sends "0".
    // Quantities go as numbers, and the 12-character custom field arrives as its first 10
    // characters. A price change naming only the price type sends ttpt and no price; an empty
    // batch sends only the shared keys.
    const std::vector<Case> cases = {
        {"new orders",
         [&](TavikSdk& s) {
             return pending(s.batch_place_order(stock_account(), {order_of(MarketType::Common, 1000),
                                                                  order_of(MarketType::Odd, 5, "abcdefghijkl")}));
         },
         with_account({{"_oxtp", "10"},  {"clor2", "abcdefghij"}, {"lino1", "0"},    {"lino2", "20"},   {"losh1", "2"},
                       {"losh2", "2"},   {"sess1", "0"},          {"sess2", "1"},    {"symb1", "2330"}, {"symb2", "2330"},
                       {"txcn1", "0"},   {"txcn2", "0"},          {"txpr1", "580"},  {"txpr2", "580"},  {"txpt1", "0"},
                       {"txpt2", "0"},   {"txsh1", 1000},         {"txsh2", 5},      {"txtr1", "0"},    {"txtr2", "0"}})},
        {"cancels",
         [&](TavikSdk& s) { return pending(s.batch_cancel_order(stock_account(), {placed("1"), placed("2"), placed("3")})); },
         changes("30", {{"txse1", "1"}, {"txse2", "2"}, {"txse3", "3"}})},
        {"price type only",
         [&](TavikSdk& s) { return pending(s.batch_modify_price(stock_account(), {price_type_only})); },
         changes("15", {{"ttpt1", "2"}, {"txse1", "7"}})},
        {"quantities",
         [&](TavikSdk& s) { return pending(s.batch_modify_quantity(stock_account(), {quantity})); },
         changes("20", {{"ttva1", 2000}, {"txse1", "8"}})},
        {"empty batch", [&](TavikSdk& s) { return pending(s.batch_cancel_order(stock_account(), {})); },
         changes("30", json::Value::object())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Queues a gateway reply for this case, so the pending reply can complete within kGuard.
        gateway_->expect_ok("clear");
        auto reply = c.send(sdk);
        ASSERT_TRUE(reply) << reply.error().message();
        expect_signed_request("BatXBFTXOrd", c.body);
        ASSERT_TRUE(reply->recv_timeout(kGuard));
    }
    expect_text(next_event(), "400 *");  // the new-order batch's over-long custom field
}

TEST_F(TradingTest, ARefusedBatchSendsNothing) {
    auto& sdk = logged_in_sdk();
    const auto error_of = [](auto sent) { return sent ? std::string("<sent>") : sent.error().message(); };
    // 101 entries exceed the limit by one. The first order also gets a 15-character custom field,
    // so the event check below shows that field is reported although the batch is refused for its
    // length.
    std::vector<Order> too_many(101, order_of(MarketType::Common, 1000));
    too_many[0].user_def = "123456789012345";
    std::vector<models::stock::order_result::OrderResult> cancels(101, placed("1"));
    // A copy of the stock account marked as a futures account, refused by the account check.
    auto futopt = stock_account();
    futopt.account_type = "futopt";
    struct Case {
        const char* name;
        std::function<std::string(TavikSdk&)> send;
        std::string expected;
    };
    const std::string too_long = "Exceeded the maximum limit for batch orders per order. Please reduce the number of "
                                 "orders in the batch order. Max of 100 orders.";
    // An expected text starting with * is matched as a suffix of the message; the others must
    // match whole. The 1500 case fails on its second entry after the first passes. The futures
    // case fails even with an empty list, because the account check runs before any batch check.
    const std::vector<Case> cases = {
        {"101 orders", [&](TavikSdk& s) { return error_of(s.batch_place_order(stock_account(), too_many)); }, "*" + too_long},
        {"second order of 1500", [&](TavikSdk& s) {
             return error_of(s.batch_place_order(stock_account(), {order_of(MarketType::Common, 1000), order_of(MarketType::Common, 1500)}));
         }, "*1500"},
        {"101 cancels", [&](TavikSdk& s) { return error_of(s.batch_cancel_order(stock_account(), cancels)); }, "*" + too_long},
        {"price change with nothing", [&](TavikSdk& s) {
             return error_of(s.batch_modify_price(stock_account(), {models::stock::ModifyPrice{}}));
         }, "*Not enough parameter to modify price"},
        {"futures account", [&](TavikSdk& s) { return error_of(s.batch_modify_quantity(futopt, {})); }, "帳號類別錯誤"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = c.send(sdk);
        if (c.expected.starts_with('*')) {
            EXPECT_TRUE(text.ends_with(c.expected.substr(1))) << text;
        } else {
            EXPECT_EQ(text, c.expected);
        }
    }
    // The over-long custom field was reported although its batch was refused for its length.
    expect_text(next_event(), "400 *");
    // No frame reached the gateway for any refused case.
    EXPECT_TRUE(frames().empty());
}

// A caller holding a batch unconverted asks with its count alone: it gets the errors the batch
// operations give, in their order, and nothing is sent or reported.
TEST_F(TradingTest, ABatchCountIsJudgedBeforeItsEntries) {
    auto futopt = stock_account();
    futopt.account_type = "futopt";
    const std::string too_long = "Exceeded the maximum limit for batch orders per order. Please reduce the number of "
                                 "orders in the batch order. Max of 100 orders.";
    // A separate SDK that has not logged in, so the 101 count meets the login check first.
    auto& before_login = make();
    const auto verdict = [](const Result<void>& r) { return r ? std::string("<fits>") : r.error().message(); };
    EXPECT_EQ(verdict(before_login.check_batch_size(stock_account(), 101)), "Not Login Error");
    auto& sdk = logged_in_sdk();
    struct Case {
        models::auth::Account account;
        std::size_t entries;
        std::string expected;
    };
    // Counts of 0 and 100 fit, and a fitting count skips the account check, so the futures account
    // passes at 100. Above 100 the account check runs first, so only the futures account at
    // 1,000,000 gets the account error instead of the length error.
    const Case cases[] = {
        {stock_account(), 0, "<fits>"},
        {stock_account(), 100, "<fits>"},
        {futopt, 100, "<fits>"},  // a count that fits is not judged here: the operation checks all
        {stock_account(), 101, too_long},
        {stock_account(), 1'000'000, too_long},
        {futopt, 1'000'000, "帳號類別錯誤"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        EXPECT_EQ(verdict(sdk.check_batch_size(c.account, c.entries)), c.expected);
    }
    // check_batch_size sends nothing in any case.
    EXPECT_TRUE(frames().empty());
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk

// The single-order operations against the test gateway.
#include <gtest/gtest.h>

#include "tavik/tavik_sdk/stock/order.hpp"
#include "tavik/tavik_sdk/stock/trading_fixture.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace {

using constants::MarketType;
using constants::PriceType;
using models::stock::Order;
using types::SdkError;

// Fixes the side (Buy), symbol 2330, ROD and the Stock order type, so each case varies only the
// market, price type, price, quantity and custom field.
Order order_of(MarketType market, PriceType price_type, std::optional<std::string> price, std::int64_t quantity,
               std::optional<std::string> user_def = std::nullopt) {
    return Order::make(constants::BSAction::Buy, "2330", std::move(price), quantity, market, price_type,
                       constants::TimeInForce::ROD, constants::OrderType::Stock, std::move(user_def));
}

// Builds a reported order with date 20261212 and sequence number 00000001. The order number and
// symbol are parameters so the cancel and refusal cases can leave either one out.
models::stock::order_result::OrderResult placed(std::optional<std::string> order_no = "x0001",
                                                std::optional<std::string> stock_no = "2330") {
    models::stock::order_result::OrderResult r{};
    r.date = "20261212";
    r.seq_no = "00000001";
    r.order_no = std::move(order_no);
    r.stock_no = std::move(stock_no);
    r.market_type = MarketType::Common;
    r.price_type = PriceType::Limit;
    return r;
}

// Each case sends one operation while the gateway holds replies, checks the signed SetXBFTXOrd
// body, then releases the reply and expects it within kGuard.
TEST_F(TradingTest, SingleOrdersSendTheirSignedRequestAndReturnThePendingReply) {
    auto& sdk = logged_in_sdk();
    using Send = std::function<Result<PendingReply>(TavikSdk&)>;
    struct Case {
        const char* name;
        Send send;
        json::Value body;  // without the signature fields
    };
    // The fields every new order shares. order_body adds the account fields via with_account, then
    // overlays each case's extra fields, so an extra key replaces any base value.
    const json::Value new_order = {{"_oxtp", "0"}, {"losh", "1"}, {"symb", "2330"}, {"txcn", "0"}, {"txtr", "0"}};
    const auto order_body = [&](json::Value extra) {
        json::Value b = with_account(new_order);
        for (auto& [key, value] : extra.items()) b[key] = value;
        return b;
    };
    // The expected bodies show how the inputs map: an async call adds _asyn 2. A Common order has
    // lino "0", while Odd and IntradayOdd have lino "20" with sess "1" and "0". A Market order
    // gets txpt "10" and a null txpr.
    const std::vector<Case> cases = {
        {"async limit order",
         [&](TavikSdk& s) { return pending(s.place_order(stock_account(), order_of(MarketType::Common, PriceType::Limit, "580", 2000), true)); },
         order_body({{"_asyn", 2}, {"lino", "0"}, {"txpt", "0"}, {"txpr", "580"}, {"txsh", 2000}})},
        {"odd lot",
         [&](TavikSdk& s) { return pending(s.place_order(stock_account(), order_of(MarketType::Odd, PriceType::Limit, "580", 5), false)); },
         order_body({{"lino", "20"}, {"sess", "1"}, {"txpt", "0"}, {"txpr", "580"}, {"txsh", 5}})},
        {"intraday odd market order, custom field cut",
         [&](TavikSdk& s) {
             // The custom field is twelve bytes, and the expected clor keeps only the nine
             // letters, because the cut keeps whole characters within ten bytes.
             return pending(s.place_order(stock_account(),
                                          order_of(MarketType::IntradayOdd, PriceType::Market, std::nullopt, 5,
                                                   "abcdefghi\xE4\xB8\xAD"),
                                          false));
         },
         order_body({{"lino", "20"}, {"sess", "0"}, {"txpt", "10"}, {"txpr", nullptr}, {"txsh", 5}, {"clor", "abcdefghi"}})},
        {"cancel without order number",
         [&](TavikSdk& s) { return pending(s.cancel_order(stock_account(), placed(std::nullopt), false)); },
         with_account({{"_oxtp", "30"}, {"asty", "1"}, {"comm", ""}, {"date", "20261212"}, {"symb", "2330"},
                      {"txse", "00000001"}})},
        {"price type only",
         [&](TavikSdk& s) {
             // placed() has both a symbol and a price type, so the builder succeeds. With only
             // LimitUp given, the body carries ttpt "1" and no ttra.
             auto record = stock::make_modify_price_record(placed(), std::nullopt, PriceType::LimitUp);
             return pending(s.modify_price(stock_account(), *record, true));
         },
         with_account({{"_asyn", 2}, {"_oxtp", "15"}, {"asty", "1"}, {"comm", "x0001"}, {"date", "20261212"},
                      {"symb", "2330"}, {"ttpt", "1"}, {"txse", "00000001"}})},
        {"new price",
         [&](TavikSdk& s) {
             // A new price with no new type gives ttpt "0" and ttra holding the price text as
             // given.
             auto record = stock::make_modify_price_record(placed(), "581.5", std::nullopt);
             return pending(s.modify_price(stock_account(), *record, false));
         },
         with_account({{"_oxtp", "15"}, {"asty", "1"}, {"comm", "x0001"}, {"date", "20261212"}, {"symb", "2330"},
                      {"ttpt", "0"}, {"ttra", "581.5"}, {"txse", "00000001"}})},
        {"quantity",
         [&](TavikSdk& s) {
             // The new quantity goes into ttva as a number, not as text.
             auto record = stock::make_modify_quantity_record(placed(), 1000);
             return pending(s.modify_quantity(stock_account(), *record, false));
         },
         with_account({{"_oxtp", "20"}, {"asty", "1"}, {"comm", "x0001"}, {"date", "20261212"}, {"symb", "2330"},
                      {"ttva", 1000}, {"txse", "00000001"}})},
    };
    // With replies held, send returning a reply object shows that the operation hands back before
    // any answer exists.
    gateway_->expect_ok("behaviour", {{"hold_replies", true}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before each case so the request check sees only what this case sent.
        gateway_->expect_ok("clear");
        // Replies are held: the operation returns before any reply exists.
        auto reply = c.send(sdk);
        ASSERT_TRUE(reply) << reply.error().message();
        expect_signed_request("SetXBFTXOrd", c.body);
        // Released only after the body check, so the reply cannot come before the request has been
        // examined.
        gateway_->expect_ok("release");
        auto answer = reply->recv_timeout(kGuard);
        // Only the arrival of an item is asserted here, not whether the gateway accepted the
        // order.
        ASSERT_TRUE(answer);
    }
    // Holding is turned off once every case has run.
    gateway_->expect_ok("behaviour", {{"hold_replies", false}});
}

TEST_F(TradingTest, AGatewayThatStopsReadingEndsTheConnectionAtTheWriteLimitAndTheNextLoginConnectsAgain) {
    // The gateway stops reading and sends Pings without pause: the Pongs back up and a write
    // fails at its limit. The connection ends as when the gateway resets it: the waiting order
    // hears so (and says it was sent), "300" is reported once, and the next login connects.
    auto options = quick();
    // A one-second limit keeps the test short; the timing check below allows this limit plus one
    // second.
    options.connector.connection.write_stall_limit = std::chrono::seconds(1);
    auto& sdk = logged_in_sdk(options);
    // With "none" scripted there is no answer to the order, so its reply can only end when the
    // connection does.
    gateway_->expect_ok("script_reply", {{"oprn", "SetXBFTXOrd"}, {"none", true}});
    auto reply = pending(sdk.place_order(stock_account(), order_of(MarketType::Common, PriceType::Limit, "580", 1000), true));
    ASSERT_TRUE(reply) << reply.error().message();
    // Waiting until the gateway has the request ensures the stall starts after the order went out.
    gateway_->expect_ok("wait_request", {{"oprn", "SetXBFTXOrd"}, {"timeout", 30}});
    const auto stopped = std::chrono::steady_clock::now();
    gateway_->expect_ok("stall");
    EXPECT_EQ(next_event(), "300 disconnect");
    // The elapsed-time bound is only checked when testing::kFullSpeed is set.
    if (testing::kFullSpeed) {
        EXPECT_LE(std::chrono::steady_clock::now() - stopped,
                  options.connector.connection.write_stall_limit + std::chrono::seconds(1));
    }
    auto answer = reply->recv_timeout(kGuard);
    ASSERT_TRUE(answer);
    // The outer result is the channel receive, which succeeds; the inner one is the reply, which
    // is an error.
    ASSERT_FALSE(*answer);
    // At this level the error is still ConnectionClosed; await_order_reply is the step that maps
    // it to ClosedAfterOrderSent.
    EXPECT_TRUE(answer->error().is(TransportError::ConnectionClosed)) << answer->error().message();
    log_in(sdk);
    // The new login must not add a second "300", so the callback channel is empty here.
    EXPECT_EQ(callbacks_.try_recv(), std::unexpected(channel::RecvError::Empty));  // one "300"
}

// error_of returns the message, or "<sent>" when the call went through, so a case that sent
// anything fails the EXPECT_NE.
TEST_F(TradingTest, RefusedOrdersSendNothing) {
    auto& sdk = logged_in_sdk();
    const auto error_of = [](auto sent) { return sent ? std::string("<sent>") : sent.error().message(); };
    // Both records are built from a valid placed(); the fault is in their content (nothing to
    // change, and 1500 on a Common market), so they only fail when the operation runs its check.
    auto bad_price = stock::make_modify_price_record(placed(), std::nullopt, std::nullopt);
    auto bad_quantity = stock::make_modify_quantity_record(placed(), 1500);
    // A copy of the stock account with account_type "futopt", used to reach the account-type
    // refusal.
    models::auth::Account futopt = stock_account();
    futopt.account_type = "futopt";
    struct Case {
        const char* name;
        std::function<std::string(TavikSdk&)> send;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"futures account", [&](TavikSdk& s) { return error_of(s.place_order(futopt, order_of(MarketType::Common, PriceType::Limit, "1", 1000), false)); }, "帳號類別錯誤"},
        {"board lot of 1500", [&](TavikSdk& s) { return error_of(s.place_order(stock_account(), order_of(MarketType::Common, PriceType::Limit, "1", 1500), false)); }, "*1500"},
        {"no price", [&](TavikSdk& s) { return error_of(s.place_order(stock_account(), order_of(MarketType::Common, PriceType::Limit, std::nullopt, 1000), false)); }, "*"},
        {"cancel without symbol", [&](TavikSdk& s) { return error_of(s.cancel_order(stock_account(), placed("x", std::nullopt), false)); }, "此單無法進行刪改，請使用委託查詢此單狀態"},
        {"price change with nothing", [&](TavikSdk& s) { return error_of(s.modify_price(stock_account(), *bad_price, false)); }, "*Not enough parameter to modify price"},
        {"quantity change of 1500", [&](TavikSdk& s) { return error_of(s.modify_quantity(stock_account(), *bad_quantity, false)); }, "*1500"},
        {"quantity change, futures account", [&](TavikSdk& s) { return error_of(s.modify_quantity(futopt, *bad_quantity, false)); }, "帳號類別錯誤"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = c.send(sdk);
        EXPECT_NE(text, "<sent>");
        // A leading '*' means the message must end with the rest; "*" alone accepts any message,
        // as in the no-price case.
        if (c.expected.starts_with('*')) {
            EXPECT_TRUE(text.ends_with(c.expected.substr(1))) << text;
        } else {
            EXPECT_EQ(text, c.expected);
        }
    }
    // Not logged in: refused before anything else.
    ASSERT_TRUE(sdk.logout());
    // After logout even a valid order is refused with NotLoginError.
    auto after = sdk.place_order(stock_account(), order_of(MarketType::Common, PriceType::Limit, "1", 1000), false);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), Error(SdkError(SdkError::Kind::NotLoginError)));
    // No frame is expected from anything in this test.
    EXPECT_TRUE(frames().empty());
}

// The order keeps its twelve-byte field, and the log line shows it uncut, so logging comes before
// the cut. The sent record carries only ten bytes, and a 400 event follows.
TEST_F(TradingTest, OrderLogLinesComeFirstAndTheOverLongCustomFieldIsReported) {
    auto& sdk = logged_in_sdk();
    logging::LogCapture capture;
    auto order = order_of(MarketType::Common, PriceType::Limit, "580", 1000, "abcdefghijkl");
    auto sent = sdk.place_order(stock_account(), order, false);
    ASSERT_TRUE(sent) << sent.error().message();
    // first holds the sent order, whose custom field is cut from 12 to 10 bytes.
    EXPECT_EQ(sent->first.data.user_def, std::optional<std::string>("abcdefghij"));
    expect_text(next_event(), "400 *");
    const auto lines = capture.messages(kClientTarget);
    // Exactly one line is expected on the client target: the call line, with no timing line
    // because the call was synchronous.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[place_order] account=" + stock_account().debug_text() + ",order=" +
                            models::debug_text(order) + ", is_async=false");
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk

// The wait of an order operation for its reply, against the test gateway.
#include "tavik/tavik_sdk/stock/order_reply.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "tavik/tavik_sdk/stock/order.hpp"
#include "tavik/tavik_sdk/stock/trading_fixture.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace {

using std::chrono::steady_clock;

// A valid board-lot limit order, used for both the single and the one-order batch send.
models::stock::Order limit_order() {
    return models::stock::Order::make(constants::BSAction::Buy, "2330", "580", 1000, constants::MarketType::Common,
                                      constants::PriceType::Limit, constants::TimeInForce::ROD,
                                      constants::OrderType::Stock, std::nullopt);
}

// Each case scripts the reply for one operation, sends it, and waits with await_order_reply. It
// then compares the error text and which prefixed log lines appeared on the client target.
TEST_F(TradingTest, OrderRepliesAreWaitedForCheckedAndLoggedOnlyWhenAccepted) {
    auto& sdk = logged_in_sdk();
    const json::Value order = {{"txse", "00000001"}, {"symb", "2330"}};
    const json::Value batch_system = {{"oprn", "BatXBFTXOrd"}};
    struct Case {
        const char* name;
        const char* oprn;
        json::Value script;                 // the script_reply arguments besides `oprn`
        bool close_after_send;
        std::chrono::nanoseconds limit;
        std::string error;                  // empty: success
        std::vector<std::string> log_lines;  // on the client target, elapsed time cut off
    };
    // The batch case carries a non-zero status and a TASystem entry, yet it is expected to succeed
    // and log; a single-order refusal gives its text and no log line.
    const std::vector<Case> cases = {
        {"accepted", "SetXBFTXOrd", {{"body", ok_body({{"XBFTXORD", order}})}}, false, kReplyTimeout, "",
         {"[place_order]: "}},
        {"refused by the gateway", "SetXBFTXOrd", {{"body", refused_body("委託價格超過漲停價")}}, false, kReplyTimeout,
         "委託價格超過漲停價", {}},
        {"batch replies pass unchecked", "BatXBFTXOrd",
         {{"body", status_body(1, "part refused", {{"TASystem", batch_system}})}}, false, kReplyTimeout, "",
         {"[batch_place_order]: "}},
        {"no reply within the limit", "SetXBFTXOrd", {{"none", true}}, false, std::chrono::milliseconds(1),
         "The event waited for never came", {}},
        // Last: a lost connection also ends the login. The order went out: its fate is unknown.
        {"connection closes while waiting", "SetXBFTXOrd", {{"none", true}}, true, kReplyTimeout,
         "Unable to make method calls because underlying connection is closed; the order was sent, check "
         "get_order_results",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::Value script = c.script;
        script["oprn"] = c.oprn;
        gateway_->expect_ok("script_reply", script);
        logging::LogCapture capture;
        const auto started = steady_clock::now();
        // BatXBFTXOrd sends a one-order batch; any other operation sends a single order.
        const bool batch = std::string_view(c.oprn) == "BatXBFTXOrd";
        auto sent = batch ? pending(sdk.batch_place_order(stock_account(), {limit_order()}))
                          : pending(sdk.place_order(stock_account(), limit_order(), false));
        ASSERT_TRUE(sent) << sent.error().message();
        // request_of comes before the close, so the close happens after the order went out, which
        // is the case that maps to ClosedAfterOrderSent.
        if (c.close_after_send) {
            request_of(c.oprn);
            gateway_->expect_ok("close", {{"code", 1000}, {"reason", "bye"}});
        }
        auto reply = stock::await_order_reply(std::move(*sent), batch ? "batch_place_order" : "place_order", started,
                                              c.limit);
        EXPECT_EQ(reply ? std::string() : reply.error().message(), c.error);
        std::vector<std::string> lines;
        for (const auto& line : capture.messages(kClientTarget)) {
            // Only the prefixes are kept, because the elapsed time that follows them changes from
            // run to run.
            for (const std::string prefix : {"[place_order]: ", "[batch_place_order]: "}) {
                if (line.starts_with(prefix)) lines.push_back(prefix);
            }
        }
        EXPECT_EQ(lines, c.log_lines);
        // Both kinds of clear run so the next case starts with no leftover script.
        gateway_->expect_ok("clear");
        gateway_->expect_ok("clear_scripts");
    }
}

// The slot is closed before the wait, so no reply can arrive and the default limit is never
// reached. The result is ClosedAfterOrderSent, not Timeout.
TEST(OrderReply, AReplyThatCanNeverComeEndsTheWaitAtOnceAndTheOrderIsNotTakenForUnmade) {
    auto slot = std::make_shared<transport::ReplySlot>();
    slot->close();
    auto reply = stock::await_order_reply(transport::ReplyReceiver(slot, {}), "place_order", steady_clock::now());
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().is(TransportError::ClosedAfterOrderSent));
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk

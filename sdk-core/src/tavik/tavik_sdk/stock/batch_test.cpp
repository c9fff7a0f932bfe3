/*
 * Tests for the batch checks and for the check of a batch reply. A batch of more than 100 entries
 * is refused before any entry is judged, and among the entries the first refused one decides the
 * message. Errors are compared as message text through `verdict`. Preparing new orders sends no
 * transport event unless a custom field is too long. In that case each long field is reported in
 * list order and cut, even when the batch is refused. A reply's status error fails the call only
 * when the reply carries no order list.
 */
#include "tavik/tavik_sdk/stock/batch.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel.hpp"
#include "json/reader.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {
namespace {

using constants::BSAction;
using constants::MarketType;
using constants::OrderType;
using constants::PriceType;
using constants::TimeInForce;
using models::stock::ModifyPrice;
using models::stock::ModifyQuantity;
using models::stock::Order;

// Success maps to the empty string and failure to the error's message, so each expectation
// compares plain text and an empty expected string means the check passed.
std::string verdict(const CheckResult& r) { return r ? std::string() : r.error().message(); }

// The message of BatchOrderLengthTooLong; every batch of 101 entries below must produce exactly
// this text.
const std::string too_long =
    "Exceeded the maximum limit for batch orders per order. Please reduce the number of orders in the batch "
    "order. Max of 100 orders.";

// Every field but the quantity and the custom field is fixed (buy, symbol "2330", price "100",
// common market, limit, ROD, stock), so the quantity alone decides whether the order passes.
Order common_order(std::int64_t quantity, std::optional<std::string> user_def = std::nullopt) {
    return Order::make(BSAction::Buy, "2330", "100", quantity, MarketType::Common, PriceType::Limit, TimeInForce::ROD,
                       OrderType::Stock, std::move(user_def));
}

TEST(BatchCheck, QuantityChangesLengthThenEntriesInOrder) {
    const ModifyQuantity good{.market_type = MarketType::Common, .stock_no = "2330", .new_quantity = 2000};
    EXPECT_EQ(verdict(check_batch_modify_quantity({})), "");
    EXPECT_EQ(verdict(check_batch_modify_quantity(std::vector<ModifyQuantity>(100, good))), "");
    // 100 entries is the last length accepted and 101 the first refused, which pins the limit at
    // kMaxBatchEntries.
    EXPECT_EQ(verdict(check_batch_modify_quantity(std::vector<ModifyQuantity>(101, good))), too_long);

    // The length is judged before any entry; the first bad entry decides.
    auto bad = std::vector<ModifyQuantity>(101, good);
    // A bad first entry still yields the length message, which shows that the length check runs
    // before any entry is looked at.
    bad[0].new_quantity = 1500;
    EXPECT_EQ(verdict(check_batch_modify_quantity(bad)), too_long);
    auto two = std::vector<ModifyQuantity>(3, good);
    // Two bad entries, 1500 then 2500: the message names 1500, so checking stops at the first
    // refused entry.
    two[1].new_quantity = 1500;
    two[2].new_quantity = 2500;
    EXPECT_EQ(verdict(check_batch_modify_quantity(two)), "Quantity must be multiply of 1000, input is 1500");
}

TEST(BatchCheck, PriceChangesLengthThenEntriesInOrder) {
    const ModifyPrice good{.stock_no = "2330", .new_price = "10", .new_price_type = PriceType::Limit};
    ModifyPrice none = good;
    // With neither a new price nor a new type, the entry is refused with the "Not enough
    // parameter" message.
    none.new_price.reset();
    none.new_price_type.reset();
    EXPECT_EQ(verdict(check_batch_modify_price({})), "");
    EXPECT_EQ(verdict(check_batch_modify_price(std::vector<ModifyPrice>(100, good))), "");
    // Even 101 entries that would each be refused give the length message, not the entry message.
    EXPECT_EQ(verdict(check_batch_modify_price(std::vector<ModifyPrice>(101, none))), too_long);
    std::vector<ModifyPrice> list{good, none, good};
    // The third entry (price "10" with type Market) would be refused on its own, but the second
    // entry is refused first and decides.
    list[2].new_price_type = PriceType::Market;
    EXPECT_EQ(verdict(check_batch_modify_price(list)), "Not enough parameter to modify price");
}

TEST(BatchCheck, NewOrders) {
    struct Case {
        std::vector<Order> orders;
        std::string expected;
    };
    // The third order's quantity of 0 is never reached, because the 1500 in the second order is
    // refused first.
    auto second_bad = std::vector<Order>{common_order(1000), common_order(1500), common_order(0)};
    const std::vector<Case> cases{
        {{}, ""},
        {std::vector<Order>(100, common_order(1000)), ""},
        {std::vector<Order>(101, common_order(1000)), too_long},
        {std::vector<Order>(101, common_order(1500)), too_long},
        {second_bad, "Quantity must be multiply of 1000, input is 1500"},
    };
    for (auto c : cases) {
        // Each case gets a fresh channel, so an event from one case cannot satisfy or spoil the
        // next; no custom field is set, so no case may emit an event.
        auto [sender, receiver] = channel::unbounded<TransportEvent>();
        EXPECT_EQ(verdict(prepare_batch_orders(c.orders, sender)), c.expected) << c.orders.size();
        EXPECT_FALSE(receiver.try_recv());
    }
}

TEST(BatchCheck, CustomFieldsAreReportedAndCutEvenWhenTheBatchIsRefused) {
    auto orders = std::vector<Order>(101, common_order(1000));
    // 15 bytes and 11 bytes are over the 10-byte limit and get reported; "short" is within it and
    // is left alone.
    orders[0].user_def = "0123456789ABCDE";
    orders[7].user_def = "short";
    orders[100].user_def = "ABCDEFGHIJK";
    auto [sender, receiver] = channel::unbounded<TransportEvent>();
    EXPECT_EQ(verdict(prepare_batch_orders(orders, sender)), too_long);
    // Events arrive in list order and carry the full text from before the cut.
    EXPECT_EQ(receiver.try_recv(), TransportEvent::user_def_too_long("0123456789ABCDE"));
    EXPECT_EQ(receiver.try_recv(), TransportEvent::user_def_too_long("ABCDEFGHIJK"));
    EXPECT_FALSE(receiver.try_recv());
    EXPECT_EQ(orders[0].user_def, "0123456789");
    EXPECT_EQ(orders[7].user_def, "short");
    EXPECT_EQ(orders[100].user_def, "ABCDEFGHIJ");
}

TEST(BatchReply, AReplyWithoutAListIsJudgedByItsStatus) {
    // A status with `erro` "1" and a `cause` text; when the reply is refused, that cause text
    // becomes the error message.
    const std::string refused = R"("TAStatus":{"cause":"超過委託上限","code":1,"count":0,"date":"20240102","erro":"1","time":"1"})";
    const std::string fine = R"("TAStatus":{"code":0,"count":0,"date":"20240102","erro":"0","time":"1"})";
    const std::string batch = R"("TASystem":{"oprn":"BatXBFTXOrd"})";
    const std::string list = R"("XBFTXORDS":{"XBFTXORDS":[]})";
    struct Case {
        std::string body;
        std::string error;  // empty: the body passes unchanged
    };
    const std::vector<Case> cases{
        {"{" + batch + "," + refused + "}", "超過委託上限"},
        {"{" + refused + "}", "超過委託上限"},
        {"{" + batch + "," + refused + ",\"XBFTXORDS\":{}}", "超過委託上限"},
        {"{" + batch + "," + refused + "," + list + "}", ""},
        {"{" + batch + "," + fine + "}", ""},
        {"{" + batch + "}", ""},
        {"[1]", ""},
    };
    for (const auto& c : cases) {
        auto body = json::parse(c.body);
        ASSERT_TRUE(body) << c.body;
        auto checked = check_batch_reply(*body);
        if (c.error.empty()) {
            ASSERT_TRUE(checked) << c.body << ": " << checked.error().message();
            EXPECT_EQ(*checked, *body);
        } else {
            ASSERT_FALSE(checked) << c.body;
            EXPECT_EQ(checked.error().message(), c.error);
            const auto* sdk = checked.error().get_if<types::SdkError>();
            ASSERT_NE(sdk, nullptr);
            // The refusal is an SdkError of kind ResponseError, not a plain text error.
            EXPECT_EQ(sdk->kind(), types::SdkError::Kind::ResponseError);
        }
    }
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk::stock

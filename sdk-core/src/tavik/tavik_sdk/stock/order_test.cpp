/*
 * Tests the order-side rules without a gateway. A caller's order is turned into the record that is
 * sent, and the checks refuse a new order, a price change or a quantity change with the text the
 * user sees. The custom field is cut to whole UTF-8 characters within kMaxUserDefBytes, and a cut
 * is reported once through the event sender. Cancel and change records are built from a reported
 * order, and a record lacking what a change needs is refused. verdict reduces each check to "" or
 * its message so every table compares plain strings.
 */
#include "tavik/tavik_sdk/stock/order.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel.hpp"
#include "logging/log.hpp"
#include "text/utf8.hpp"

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
using models::stock::order_result::OrderResult;

// What a check says: "" when it passes, else the text the user sees.
std::string verdict(const CheckResult& r) { return r ? std::string() : r.error().message(); }

// Defaults to a Limit order at price "100" for symbol 2330, so a case only names what it varies.
Order order(MarketType market, std::int64_t quantity, PriceType price_type = PriceType::Limit,
            std::optional<std::string> price = "100", std::string symbol = "2330") {
    return Order::make(BSAction::Buy, std::move(symbol), std::move(price), quantity, market, price_type,
                       TimeInForce::ROD, OrderType::Stock, std::nullopt);
}

// The caller's fields are reordered into a NewOrder record with no date. The session field depends
// on the market alone: "1" for Odd, "0" for IntradayOdd, and empty for every other market in the
// table.
TEST(OrderRecord, FromTheCallersOrder) {
    const CallerOrder caller{BSAction::Sell, "0050", 300, MarketType::Odd, PriceType::Limit, TimeInForce::IOC,
                             OrderType::DayTrade, "12.5", "mark"};
    const Order expected{constants::FunctionType::NewOrder, MarketType::Odd, "1", std::nullopt, BSAction::Sell, "0050",
                         PriceType::Limit, "12.5", 300, TimeInForce::IOC, OrderType::DayTrade, "mark"};
    EXPECT_EQ(to_order_record(caller), expected);

    struct Case {
        MarketType market;
        std::optional<std::string> sess;
    };
    const std::vector<Case> cases{{MarketType::Odd, "1"},          {MarketType::IntradayOdd, "0"},
                                  {MarketType::Common, std::nullopt}, {MarketType::Fixing, std::nullopt},
                                  {MarketType::Emg, std::nullopt},    {MarketType::EmgOdd, std::nullopt},
                                  {MarketType::UnSupported, std::nullopt}, {MarketType::UnDefined, std::nullopt}};
    for (const auto& c : cases) {
        auto with_market = caller;
        with_market.market_type = c.market;
        const auto record = to_order_record(with_market);
        EXPECT_EQ(record.sess, c.sess) << static_cast<int>(c.market);
        EXPECT_EQ(record.date, std::nullopt);
    }
}

// The rows show the check order. An empty symbol fails, but " " passes because only emptiness is
// tested. The quantity must be at least 1 before the market is looked at, so UnDefined with 0
// reports the quantity. Odd markets need fewer than 1000. Common, Fixing and Emg need a multiple
// of 1000, and 500000 is refused for Common and Fixing with the 499000 cap message.
TEST(OrderCheck, SymbolQuantityAndLotRules) {
    struct Case {
        Order order;
        std::string expected;
    };
    const std::vector<Case> cases{
        {order(MarketType::Common, 1000, PriceType::Limit, "100", ""),
         "Symbol should not be null and empty. Please recheck the symbol input."},
        {order(MarketType::Common, 1000, PriceType::Limit, "100", " "), ""},
        {order(MarketType::Common, 0), "Quantity must >= 1, input is 0"},
        {order(MarketType::Common, -5), "Quantity must >= 1, input is -5"},
        {order(MarketType::Odd, 999), ""},
        {order(MarketType::Odd, 1000), "Quantity must < 1000, input is 1000"},
        {order(MarketType::IntradayOdd, 1000), "Quantity must < 1000, input is 1000"},
        {order(MarketType::EmgOdd, 1000), "Quantity must < 1000, input is 1000"},
        {order(MarketType::EmgOdd, 1), ""},
        {order(MarketType::Common, 499000), ""},
        {order(MarketType::Common, 500000), "Quantity must small or equal to 499000, input is 500000"},
        {order(MarketType::Common, 1500), "Quantity must be multiply of 1000, input is 1500"},
        {order(MarketType::Common, 499500), "Quantity must be multiply of 1000, input is 499500"},
        {order(MarketType::Fixing, 500000), "Quantity must small or equal to 499000, input is 500000"},
        {order(MarketType::Fixing, 1500), "Quantity must be multiply of 1000, input is 1500"},
        {order(MarketType::Emg, 1500), "Quantity must be multiply of 1000, input is 1500"},
        {order(MarketType::Emg, 499000), ""},
        {order(MarketType::UnDefined, 0), "Quantity must >= 1, input is 0"},
        {order(MarketType::UnDefined, 1), "No UnSupported or UnDefined type"},
        {order(MarketType::UnSupported, 1000), "No UnSupported or UnDefined type"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(check_order(c.order)), c.expected) << c.order.stock_no << " " << c.order.quantity;
    }
}

// A Limit price must be ASCII digits with at most one dot, which may lead or trail but cannot
// stand alone. An empty string, a sign, a space, a comma, an exponent and the non-ASCII bytes row
// all fail. For Market and LimitUp any price present is refused, even "". Reference, LimitDown and
// Market pass with no price.
TEST(OrderCheck, PriceRules) {
    struct Case {
        PriceType type;
        std::optional<std::string> price;
        std::string expected;
    };
    const std::vector<Case> cases{
        {PriceType::Limit, "12.5", ""},
        {PriceType::Limit, "100", ""},
        {PriceType::Limit, "0", ""},
        {PriceType::Limit, "007", ""},
        {PriceType::Limit, "1.", ""},
        {PriceType::Limit, ".5", ""},
        {PriceType::Limit, "12,5", "Price should be numbers, input is 12,5"},
        {PriceType::Limit, "", "Price should be numbers, input is "},
        {PriceType::Limit, ".", "Price should be numbers, input is ."},
        {PriceType::Limit, "1.2.3", "Price should be numbers, input is 1.2.3"},
        {PriceType::Limit, "-1", "Price should be numbers, input is -1"},
        {PriceType::Limit, " 1", "Price should be numbers, input is  1"},
        {PriceType::Limit, "1e3", "Price should be numbers, input is 1e3"},
        {PriceType::Limit, "\xEF\xBC\x91\xEF\xBC\x90", "Price should be numbers, input is \xEF\xBC\x91\xEF\xBC\x90"},
        {PriceType::Limit, std::nullopt, "Must Provide Price"},
        {PriceType::Market, "0", "Price should be empty"},
        {PriceType::Market, "", "Price should be empty"},
        {PriceType::LimitUp, "1", "Price should be empty"},
        {PriceType::Reference, std::nullopt, ""},
        {PriceType::LimitDown, std::nullopt, ""},
        {PriceType::Market, std::nullopt, ""},
        {PriceType::UnDefined, std::nullopt, "No UnSupported or UnDefined type"},
        {PriceType::UnSupported, "1", "No UnSupported or UnDefined type"},
    };
    // Every row is a valid Common order of 1000, so only the price rules can fail.
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(check_order(order(MarketType::Common, 1000, c.type, c.price))), c.expected)
            << c.price.value_or("<none>");
    }
}

// A placeholder value in buy/sell, time in force or order type gives the same message; it is only
// reported once the quantity and price checks have passed.
TEST(OrderCheck, PlaceholderEnumerationsComeLast) {
    auto base = order(MarketType::Common, 1000);
    std::vector<Order> orders(3, base);
    orders[0].buy_sell = BSAction::UnDefined;
    orders[1].time_in_force = TimeInForce::UnSupported;
    orders[2].order_type = OrderType::UnDefined;
    for (const auto& o : orders) EXPECT_EQ(verdict(check_order(o)), "No UnSupported or UnDefined type");

    // A quantity or price fault is reported before the placeholder.
    auto both = orders[1];
    both.quantity = 1500;
    EXPECT_EQ(verdict(check_order(both)), "Quantity must be multiply of 1000, input is 1500");
    both = orders[1];
    both.price = "x";
    EXPECT_EQ(verdict(check_order(both)), "Price should be numbers, input is x");
}

// The refusal is a typed value, not just text. An empty field carries the field name "stock_no",
// and the odd-lot limit carries the quantity, 1000 here.
TEST(OrderCheck, RefusalCarriesItsVariantAndPayload) {
    const auto r = check_order(order(MarketType::Common, 1000, PriceType::Limit, "100", ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (types::OrderCheckError{types::OrderCheckError::Kind::FieldEmptyError, "stock_no"}));
    const auto q = check_order(order(MarketType::Odd, 1000));
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error(), (types::OrderCheckError{types::OrderCheckError::Kind::OddQuantityGreaterThan999Error, {}, 1000}));
}

// Worked rows: with neither a price nor a type the change is refused. A new type Limit needs a
// price, and that price must be numeric. With no new type, a price is not validated, so "abc"
// passes. A price with Market, LimitUp or Reference is refused. A Market order may move to LimitUp
// or Reference, but a new price of type Limit is refused.
TEST(ModifyPriceCheck, Table) {
    struct Case {
        PriceType current;
        std::optional<std::string> new_price;
        std::optional<PriceType> new_type;
        std::string expected;
    };
    const std::vector<Case> cases{
        {PriceType::Limit, std::nullopt, std::nullopt, "Not enough parameter to modify price"},
        {PriceType::Limit, std::nullopt, PriceType::UnDefined, "No UnSupported or UnDefined type"},
        {PriceType::Limit, std::nullopt, PriceType::Limit, "Must Provide Price"},
        {PriceType::Limit, std::nullopt, PriceType::Market, "MarketPrice cannot change from others"},
        {PriceType::Limit, std::nullopt, PriceType::LimitUp, ""},
        {PriceType::Market, std::nullopt, PriceType::LimitUp, ""},
        {PriceType::Market, std::nullopt, PriceType::Reference, ""},
        {PriceType::Limit, std::nullopt, PriceType::LimitDown, ""},
        {PriceType::Limit, "abc", std::nullopt, ""},
        {PriceType::Limit, "1", PriceType::UnSupported, "No UnSupported or UnDefined type"},
        {PriceType::Limit, "1", PriceType::Market, "Price should be empty"},
        {PriceType::Limit, "1", PriceType::LimitUp, "Price should be empty"},
        {PriceType::Limit, "1", PriceType::Reference, "Price should be empty"},
        {PriceType::Market, "1", PriceType::Limit, "MarketPrice cannot change to others"},
        {PriceType::Limit, "12.5", PriceType::Limit, ""},
        {PriceType::LimitUp, "12.5", PriceType::Limit, ""},
        {PriceType::Limit, "12,5", PriceType::Limit, "Price should be numbers, input is 12,5"},
    };
    for (const auto& c : cases) {
        ModifyPrice record{.price_type = c.current, .stock_no = "2330", .new_price = c.new_price,
                           .new_price_type = c.new_type};
        EXPECT_EQ(verdict(check_modify_price(record)), c.expected) << c.new_price.value_or("<none>");
    }
}

// There is no lower bound, so 0 and -1000 pass for Common, while -5 fails the multiple-of-1000
// rule. UnDefined is held to that same rule. Odd markets need fewer than 1000. Emg accepts 999 and
// 2000 but refuses 1500 with the under-1000 message.
TEST(ModifyQuantityCheck, Table) {
    struct Case {
        MarketType market;
        std::int64_t quantity;
        std::string expected;
    };
    const std::vector<Case> cases{
        {MarketType::Common, 0, ""},
        {MarketType::Common, -1000, ""},
        {MarketType::Common, 1000000, ""},
        {MarketType::Common, 1500, "Quantity must be multiply of 1000, input is 1500"},
        {MarketType::Common, -5, "Quantity must be multiply of 1000, input is -5"},
        {MarketType::Fixing, 1500, "Quantity must be multiply of 1000, input is 1500"},
        {MarketType::UnDefined, 1500, "Quantity must be multiply of 1000, input is 1500"},
        {MarketType::UnSupported, 2000, ""},
        {MarketType::Emg, 999, ""},
        {MarketType::Emg, 2000, ""},
        {MarketType::Emg, 1500, "Quantity must < 1000, input is 1500"},
        {MarketType::Odd, 999, ""},
        {MarketType::Odd, -3, ""},
        {MarketType::Odd, 1000, "Quantity must < 1000, input is 1000"},
        {MarketType::IntradayOdd, 1000, "Quantity must < 1000, input is 1000"},
        {MarketType::EmgOdd, 1000, "Quantity must < 1000, input is 1000"},
    };
    for (const auto& c : cases) {
        const ModifyQuantity record{.market_type = c.market, .stock_no = "2330", .new_quantity = c.quantity};
        EXPECT_EQ(verdict(check_modify_quantity(record)), c.expected) << c.quantity;
    }
}

// The field keeps whole characters within ten bytes. An absent or empty field and any field of at
// most ten valid bytes are left as they are. Exactly one event is sent, and only when the text was
// shortened: for example, four three-byte characters (12 bytes) keep three (9 bytes).
TEST(UserDef, CutAtTheLastWholeCharacterWithinTenBytes) {
    const std::string han = "\xE5\xA7\x94";  // one three-byte character
    struct Case {
        std::optional<std::string> user_def;
        std::optional<std::string> sent;
        bool event;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, false},
        {"", "", false},
        {"0123456789", "0123456789", false},
        {"0123456789A", "0123456789", true},
        {han + han + han + "x", han + han + han + "x", false},  // exactly 10 bytes
        {han + han + han + han, han + han + han, true},        // 12 bytes: the fourth would straddle
        {"ab" + han + han + han, "ab" + han + han, true},      // 11 bytes
        {han + han + han + han + han, han + han + han, true},  // five characters, 15 bytes
        {"abcdefgh\xF0\x9F\x98\x80", "abcdefgh", true},        // a four-byte character at byte 9
        {"abcdefghi\xC3\xA9", "abcdefghi", true},              // a two-byte character at byte 10
    };
    for (const auto& c : cases) {
        // A fresh channel per row means an event can only have come from this row's call.
        auto [sender, receiver] = channel::unbounded<TransportEvent>();
        Order o = order(MarketType::Common, 1000);
        o.user_def = c.user_def;
        apply_user_def_rule(o, sender, kOrderTarget);
        EXPECT_EQ(o.user_def, c.sent) << c.user_def.value_or("<none>");
        if (o.user_def) {
            EXPECT_LE(o.user_def->size(), kMaxUserDefBytes);
            EXPECT_TRUE(text::is_valid_utf8(*o.user_def));
        }
        auto event = receiver.try_recv();
        ASSERT_EQ(event.has_value(), c.event) << c.user_def.value_or("<none>");
        if (c.event) {
            // The event carries the original, uncut text, not the one that was sent.
            EXPECT_EQ(*event, TransportEvent::user_def_too_long(*c.user_def));
        }
        // A second try_recv finding nothing shows that a cut sends one event, not one per dropped
        // byte.
        EXPECT_FALSE(receiver.try_recv());  // one event at most
    }
}

// The receiver is dropped when the lambda returns, so the send fails. The failure is logged as
// "send event error" on the target passed in, and the 13-byte field is still cut to 10.
TEST(UserDef, FailedEventSendIsLoggedAndTheCutStillHappens) {
    logging::LogCapture capture;
    EventSender closed = [] {
        auto [sender, receiver] = channel::unbounded<TransportEvent>();
        return sender;  // the receiver is gone
    }();
    Order o = order(MarketType::Common, 1000);
    o.user_def = "0123456789ABC";
    apply_user_def_rule(o, closed, kBatchTarget);
    EXPECT_EQ(o.user_def, "0123456789");
    EXPECT_EQ(capture.messages(kBatchTarget), std::vector<std::string>{"send event error"});
}

// utf8_prefix stops at the first ill-formed byte or truncated sequence even when the byte limit
// would allow more, so "ab\xFF..." yields "ab".
TEST(UserDef, IllFormedTextEndsThePrefix) {
    EXPECT_EQ(utf8_prefix("ab\xFF" "cdefghijk", 10), "ab");
    EXPECT_EQ(utf8_prefix("ab\xE5\xA7", 10), "ab");
    EXPECT_EQ(utf8_prefix("abc", 10), "abc");
}

// Builds a reported Odd-market order with a fixed date and sequence number; the symbol, order
// number and price type vary so the builders' refusals can be reached.
OrderResult reported(std::optional<std::string> symbol, std::optional<std::string> order_no,
                     std::optional<PriceType> price_type) {
    OrderResult r{};
    r.date = "20240102";
    r.seq_no = "00000001";
    r.order_no = std::move(order_no);
    r.stock_no = std::move(symbol);
    r.price_type = price_type;
    r.market_type = MarketType::Odd;
    return r;
}

std::string failure(const sdk_core::Error& e) { return e.message(); }

// Each builder copies the sequence number, order number, date and symbol from the report, and a
// missing order number becomes "". The price record keeps the current type Market; a new price
// given alone yields the new type Limit. The quantity record copies the market type Odd.
TEST(ChangeRecords, BuiltFromTheReportedOrder) {
    const auto full = reported("2330", "x0001", PriceType::Market);
    const auto no_order_no = reported("2330", std::nullopt, PriceType::Limit);

    EXPECT_EQ(make_cancel_record(full), models::stock::CancelOrderRecord::make("00000001", "x0001", "20240102", "2330"));
    EXPECT_EQ(make_cancel_record(no_order_no)->order_no, "");

    EXPECT_EQ(make_modify_price_record(full, "12.5", std::nullopt),
              (ModifyPrice{"00000001", "x0001", "20240102", "1", PriceType::Market, "2330", "12.5", PriceType::Limit}));
    // Building with neither a price nor a type succeeds and leaves the new type empty; the refusal
    // only comes when check_modify_price runs.
    const auto neither = make_modify_price_record(no_order_no, std::nullopt, std::nullopt);
    ASSERT_TRUE(neither);
    EXPECT_EQ(neither->order_no, "");
    EXPECT_EQ(neither->new_price_type, std::nullopt);
    EXPECT_EQ(verdict(check_modify_price(*neither)), "Not enough parameter to modify price");
    EXPECT_EQ(make_modify_price_record(full, std::nullopt, PriceType::LimitUp)->new_price_type, PriceType::LimitUp);

    EXPECT_EQ(make_modify_quantity_record(full, 300),
              (ModifyQuantity{"00000001", "x0001", "20240102", "1", MarketType::Odd, "2330", 300}));
}

// A missing symbol blocks all three builders with the same fixed text. A missing price type blocks
// only the price change. The error underneath is an SdkError of kind CanNotModifyError.
TEST(ChangeRecords, AnOrderWithoutSymbolOrPriceTypeCannotBeChanged) {
    const std::string refused = "此單無法進行刪改，請使用委託查詢此單狀態";
    const auto no_symbol = reported(std::nullopt, "x0001", PriceType::Limit);
    const auto no_type = reported("2330", "x0001", std::nullopt);
    EXPECT_EQ(failure(make_cancel_record(no_symbol).error()), refused);
    EXPECT_EQ(failure(make_modify_price_record(no_symbol, "1", std::nullopt).error()), refused);
    EXPECT_EQ(failure(make_modify_price_record(no_type, "1", std::nullopt).error()), refused);
    EXPECT_EQ(failure(make_modify_quantity_record(no_symbol, 1000).error()), refused);
    // A missing price type stops only the price change.
    EXPECT_TRUE(make_cancel_record(no_type));
    EXPECT_TRUE(make_modify_quantity_record(no_type, 1000));
    const auto cancel = make_cancel_record(no_symbol);
    const auto* sdk = cancel.error().get_if<types::SdkError>();
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->kind(), types::SdkError::Kind::CanNotModifyError);
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk::stock

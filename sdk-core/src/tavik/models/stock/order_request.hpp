// The data records of the single-order calls: a new order, a cancel, a price change and a
// quantity change. The last three are built from the order result of the order they change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/constants.hpp"
#include "tavik/models/request_record.hpp"

namespace sdk_core::tavik::models::stock {

// A new stock order.
struct Order {
    // Fixed per record: every Order from make is a NewOrder, sent under `_oxtp`.
    constants::FunctionType oxtp = constants::FunctionType::NewOrder;
    constants::MarketType market_type = constants::MarketType::Common;
    std::optional<std::string> sess{};  // tells Odd ("1") from IntradayOdd ("0"), which share a market code
    std::optional<std::string> date{};  // never sent
    constants::BSAction buy_sell = constants::BSAction::Buy;
    std::string stock_no{};
    constants::PriceType price_type = constants::PriceType::Limit;
    // The only member declared `nullable` in request_fields; the other optionals, `sess` and
    // `user_def`, use `field`.
    std::optional<std::string> price{};
    std::int64_t quantity = 0;
    constants::TimeInForce time_in_force = constants::TimeInForce::ROD;
    constants::OrderType order_type = constants::OrderType::Stock;
    std::optional<std::string> user_def{};

    // Derives `sess` from the market: Odd gives "1", IntradayOdd gives "0", and every other market
    // none. For example, MarketType::Odd with stock "2330" yields sess "1". `date` is always left
    // empty and `oxtp` is always NewOrder.
    static Order make(constants::BSAction buy_sell, std::string stock_no, std::optional<std::string> price,
                      std::int64_t quantity, constants::MarketType market_type, constants::PriceType price_type,
                      constants::TimeInForce time_in_force, constants::OrderType order_type,
                      std::optional<std::string> user_def) {
        using constants::MarketType;
        std::optional<std::string> sess{};
        if (market_type == MarketType::Odd) sess = "1";
        if (market_type == MarketType::IntradayOdd) sess = "0";
        // The braces fill members in declaration order, so reordering the members would silently
        // shift these values.
        return {constants::FunctionType::NewOrder, market_type, std::move(sess), std::nullopt, buy_sell,
                std::move(stock_no), price_type, std::move(price), quantity, time_in_force, order_type,
                std::move(user_def)};
    }

    friend bool operator==(const Order&, const Order&) = default;

    static constexpr std::string_view record_name = "Order";
    // Each entry pairs a member with its name and its gateway key. For example, `market_type` goes
    // out as `lino`, `buy_sell` as `losh` and `quantity` as `txsh`. `date` is listed as unwritten,
    // so it has a name but no key.
    static constexpr auto request_fields() {
        using namespace request;
        using O = Order;
        return std::array{field<&O::oxtp>("oxtp", "_oxtp"),
                          field<&O::market_type>("market_type", "lino"),
                          field<&O::sess>("sess", "sess"),
                          unwritten<&O::date>("date"),
                          field<&O::buy_sell>("buy_sell", "losh"),
                          field<&O::stock_no>("stock_no", "symb"),
                          field<&O::price_type>("price_type", "txpt"),
                          nullable<&O::price>("price", "txpr"),
                          field<&O::quantity>("quantity", "txsh"),
                          field<&O::time_in_force>("time_in_force", "txcn"),
                          field<&O::order_type>("order_type", "txtr"),
                          field<&O::user_def>("user_def", "clor")};
    }
};

// Cancels one order.
struct CancelOrderRecord {
    constants::FunctionType oxtp = constants::FunctionType::CancelOrder;
    std::string txse{};      // the order's sequence number
    std::string order_no{};  // empty when the order has none
    std::string date{};
    // Defaults to "1", and make sets the same "1", so every record built either way carries it.
    std::string asty = "1";
    std::string stock_no{};

    // The arguments follow member order apart from the fixed `oxtp` and `asty`.
    static CancelOrderRecord make(std::string txse, std::string order_no, std::string date, std::string stock_no) {
        return {constants::FunctionType::CancelOrder, std::move(txse), std::move(order_no), std::move(date), "1",
                std::move(stock_no)};
    }

    friend bool operator==(const CancelOrderRecord&, const CancelOrderRecord&) = default;

    static constexpr std::string_view record_name = "CancelOrderRecord";
    static constexpr auto request_fields() {
        using namespace request;
        using C = CancelOrderRecord;
        // `order_no` is sent as `comm`, the same key that ModifyPrice and ModifyQuantity use for
        // it.
        return std::array{field<&C::oxtp>("oxtp", "_oxtp"),         field<&C::txse>("txse", "txse"),
                          field<&C::order_no>("order_no", "comm"), field<&C::date>("date", "date"),
                          field<&C::asty>("asty", "asty"),         field<&C::stock_no>("stock_no", "symb")};
    }
};

// Changes one order's price; the call's common part names the change (`_oxtp` "15").
struct ModifyPrice {
    // `txse`, `order_no`, `date` and `asty` lead each of the three change records, with the same
    // keys in the same order.
    std::string txse{};
    std::string order_no{};
    std::string date{};
    std::string asty = "1";
    constants::PriceType price_type = constants::PriceType::Limit;  // the order's current one, not sent
    std::string stock_no{};
    std::optional<std::string> new_price{};
    std::optional<constants::PriceType> new_price_type{};

    // A new price without a new price type is a Limit price.
    static ModifyPrice make(std::string txse, std::string order_no, std::string date, std::string stock_no,
                            constants::PriceType price_type, std::optional<std::string> new_price,
                            std::optional<constants::PriceType> new_price_type) {
        // A price without a type becomes Limit, so new_price "500" with no type sends `ttpt` as
        // Limit. A type without a price is kept as given, and neither given leaves both empty.
        if (new_price && !new_price_type) new_price_type = constants::PriceType::Limit;
        // The parameters list `stock_no` before `price_type`, but the members have it the other
        // way round, so the values are placed here in member order.
        return {std::move(txse),     std::move(order_no),  std::move(date), "1", price_type, std::move(stock_no),
                std::move(new_price), new_price_type};
    }

    friend bool operator==(const ModifyPrice&, const ModifyPrice&) = default;

    static constexpr std::string_view record_name = "ModifyPrice";
    static constexpr auto request_fields() {
        using namespace request;
        using M = ModifyPrice;
        // `price_type` is listed as unwritten; the new price goes out as `ttra` and its type as
        // `ttpt`.
        return std::array{field<&M::txse>("txse", "txse"),
                          field<&M::order_no>("order_no", "comm"),
                          field<&M::date>("date", "date"),
                          field<&M::asty>("asty", "asty"),
                          unwritten<&M::price_type>("price_type"),
                          field<&M::stock_no>("stock_no", "symb"),
                          field<&M::new_price>("new_price", "ttra"),
                          field<&M::new_price_type>("new_price_type", "ttpt")};
    }
};

// Changes one order's quantity; the call's common part names the change (`_oxtp` "20").
struct ModifyQuantity {
    std::string txse{};
    std::string order_no{};
    std::string date{};
    std::string asty = "1";
    constants::MarketType market_type = constants::MarketType::Common;  // the order's market, not sent
    std::string stock_no{};
    std::int64_t new_quantity = 0;

    // Here the parameters already follow member order, with `market_type` before `stock_no`.
    static ModifyQuantity make(std::string txse, std::string order_no, std::string date,
                               constants::MarketType market_type, std::string stock_no, std::int64_t new_quantity) {
        return {std::move(txse), std::move(order_no), std::move(date), "1", market_type, std::move(stock_no),
                new_quantity};
    }

    friend bool operator==(const ModifyQuantity&, const ModifyQuantity&) = default;

    static constexpr std::string_view record_name = "ModifyQuantity";
    static constexpr auto request_fields() {
        using namespace request;
        using M = ModifyQuantity;
        // Only `market_type` is listed as unwritten; the new quantity goes out as `ttva`.
        return std::array{field<&M::txse>("txse", "txse"),
                          field<&M::order_no>("order_no", "comm"),
                          field<&M::date>("date", "date"),
                          field<&M::asty>("asty", "asty"),
                          unwritten<&M::market_type>("market_type"),
                          field<&M::stock_no>("stock_no", "symb"),
                          field<&M::new_quantity>("new_quantity", "ttva")};
    }
};

}  // namespace sdk_core::tavik::models::stock

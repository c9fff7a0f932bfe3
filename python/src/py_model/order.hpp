// Order: the stock order that a program builds and hands to place_order and batch_place_order.
// It shows no attribute; its content shows only in its text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "class_frame/class.hpp"
#include "tavik/constants.hpp"
#include "tavik/models/stock/order_request.hpp"

namespace tavik_oxa::py_model {

// Taken as given: the checks run when the order is placed.
struct Order {
    sdk_core::tavik::constants::BSAction buy_sell{};
    std::string symbol;
    std::optional<std::string> price;
    std::int64_t quantity = 0;
    sdk_core::tavik::constants::MarketType market_type{};
    sdk_core::tavik::constants::PriceType price_type{};
    sdk_core::tavik::constants::TimeInForce time_in_force{};
    sdk_core::tavik::constants::OrderType order_type{};
    std::optional<std::string> user_def;

    // The core order record, made by the core's builder (which derives the trading period from
    // the market type); the order is consumed.
    static sdk_core::tavik::models::stock::Order into_core_order(Order order) {
        return sdk_core::tavik::models::stock::Order::make(order.buy_sell, std::move(order.symbol),
                                                          std::move(order.price), order.quantity, order.market_type,
                                                          order.price_type, order.time_in_force, order.order_type,
                                                          std::move(order.user_def));
    }
};

struct OrderDecl {
    using Record = Order;
    static constexpr const char* name = "Order";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::buy_sell>("buy_sell").hidden(),
        class_frame::field<&Record::symbol>("symbol").hidden(),
        class_frame::field<&Record::price>("price").hidden(),
        class_frame::field<&Record::quantity>("quantity").hidden(),
        class_frame::field<&Record::market_type>("market_type").hidden(),
        class_frame::field<&Record::price_type>("price_type").hidden(),
        class_frame::field<&Record::time_in_force>("time_in_force").hidden(),
        class_frame::field<&Record::order_type>("order_type").hidden(),
        class_frame::field<&Record::user_def>("user_def").hidden(),
    };
    using constructor =
        class_frame::FieldConstructor<&Record::buy_sell, &Record::symbol, &Record::quantity, &Record::market_type,
                                      &Record::price_type, &Record::time_in_force, &Record::order_type,
                                      &Record::price, &Record::user_def>;
};

using OrderClass = class_frame::Class<OrderDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

template <>
struct ClassOf<py_model::OrderDecl::Record> : Shows<py_model::OrderClass> {};

}  // namespace tavik_oxa::class_frame

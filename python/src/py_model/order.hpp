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
#include "tavik/tavik_sdk/stock/order.hpp"

namespace tavik_oxa::py_model {

// The order as the program built it, taken as given: the checks run when it is placed.
using Order = sdk_core::tavik::tavik_sdk::stock::CallerOrder;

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

// The condition-order input classes: Condition, TPSLOrder, TPSLWrapper, SplitDescription and
// TrailOrder. A program builds them through their constructors and reads them back; their
// attributes are read-only and str() and repr() give the record text form.
#pragma once

#include <tuple>

#include "class_frame/class.hpp"
#include "tavik/models/contract/condition.hpp"
#include "tavik/models/trail/trail_order.hpp"

namespace tavik_oxa::py_model {

namespace contract = sdk_core::tavik::models::contract;

// The constructor takes the five fields in attribute order. The record member operator_ is exposed
// as "operator", a word C++ reserves as a keyword.
struct ConditionDecl {
    using Record = contract::Condition;
    static constexpr const char* name = "Condition";
    static constexpr const char* text_name = "Condition";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::market_type>("market_type"),
        class_frame::field<&Record::symbol>("symbol"),
        class_frame::field<&Record::trigger>("trigger"),
        class_frame::field<&Record::trigger_value>("trigger_value"),
        class_frame::field<&Record::operator_>("operator"),
    };
    using constructor = class_frame::FieldConstructor<&Record::market_type, &Record::symbol, &Record::trigger,
                                                      &Record::trigger_value, &Record::operator_>;
};

// The constructor order differs from the attribute order: target_price and price come first, then
// time_in_force, price_type and order_type. So TPSLOrder(a, b, c, d, e) sets target_price to a and
// price to b.
struct TPSLOrderDecl {
    using Record = contract::TPSLOrder;
    static constexpr const char* name = "TPSLOrder";
    static constexpr const char* text_name = "TPSLOrder";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::time_in_force>("time_in_force").doc("ROD/FOK/IOC"),
        class_frame::field<&Record::price_type>("price_type").doc("價格別"),
        class_frame::field<&Record::order_type>("order_type").doc("交易別"),
        class_frame::field<&Record::target_price>("target_price").doc("價格"),
        class_frame::field<&Record::price>("price").doc("價格"),
    };
    using constructor = class_frame::FieldConstructor<&Record::target_price, &Record::price, &Record::time_in_force,
                                                      &Record::price_type, &Record::order_type>;
};

using TPSLOrderClass = class_frame::Class<TPSLOrderDecl>;

}  // namespace tavik_oxa::py_model

// TPSLWrapper holds TPSLOrder records by value and shows them as TPSLOrder objects.
template <>
struct tavik_oxa::class_frame::ClassOf<sdk_core::tavik::models::contract::TPSLOrder> {
    using type = tavik_oxa::py_model::TPSLOrderClass;
};

namespace tavik_oxa::py_model {

// tp and sl hold TPSLOrder records and rely on the ClassOf specialization above, which must be
// seen before this class is made. The constructor takes stop_sign, end_date, tp, sl, day_trade,
// moving end_date from fourth place in the attribute order to second.
struct TPSLWrapperDecl {
    using Record = contract::TPSLWrapper;
    static constexpr const char* name = "TPSLWrapper";
    static constexpr const char* text_name = "TPSLWrapper";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::stop_sign>("stop_sign"),
        class_frame::field<&Record::tp>("tp"),
        class_frame::field<&Record::sl>("sl"),
        class_frame::field<&Record::end_date>("end_date"),
        class_frame::field<&Record::day_trade>("day_trade"),
    };
    using constructor = class_frame::FieldConstructor<&Record::stop_sign, &Record::end_date, &Record::tp,
                                                      &Record::sl, &Record::day_trade>;
};

// The same six fields appear in the same order for attributes and constructor. Only end_time is
// wrapped_in_text in the text form.
struct SplitDescriptionDecl {
    using Record = contract::SplitDescription;
    static constexpr const char* name = "SplitDescription";
    static constexpr const char* text_name = "SplitDescription";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::method>("method"),
        class_frame::field<&Record::interval>("interval"),
        class_frame::field<&Record::single_quantity>("single_quantity"),
        class_frame::field<&Record::total_quantity>("total_quantity"),
        class_frame::field<&Record::start_time>("start_time"),
        class_frame::field<&Record::end_time>("end_time").wrapped_in_text(),
    };
    using constructor =
        class_frame::FieldConstructor<&Record::method, &Record::interval, &Record::single_quantity,
                                      &Record::total_quantity, &Record::start_time, &Record::end_time>;
};

// The constructor takes all ten fields in attribute order, and only symbol carries a docstring.
struct TrailOrderDecl {
    using Record = sdk_core::tavik::models::trail::TrailOrder;
    static constexpr const char* name = "TrailOrder";
    static constexpr const char* text_name = "TrailOrder";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::symbol>("symbol").doc("交易類別"),
        class_frame::field<&Record::price>("price"),
        class_frame::field<&Record::direction>("direction"),
        class_frame::field<&Record::percentage>("percentage"),
        class_frame::field<&Record::buy_sell>("buy_sell"),
        class_frame::field<&Record::quantity>("quantity"),
        class_frame::field<&Record::price_type>("price_type"),
        class_frame::field<&Record::diff>("diff"),
        class_frame::field<&Record::time_in_force>("time_in_force"),
        class_frame::field<&Record::order_type>("order_type"),
    };
    using constructor = class_frame::FieldConstructor<
        &Record::symbol, &Record::price, &Record::direction, &Record::percentage, &Record::buy_sell,
        &Record::quantity, &Record::price_type, &Record::diff, &Record::time_in_force, &Record::order_type>;
};

using ConditionClass = class_frame::Class<ConditionDecl>;
using TPSLWrapperClass = class_frame::Class<TPSLWrapperDecl>;
using SplitDescriptionClass = class_frame::Class<SplitDescriptionDecl>;
using TrailOrderClass = class_frame::Class<TrailOrderDecl>;

}  // namespace tavik_oxa::py_model

// The position and profit classes: Inventory with its odd-lot part InventoryOdd, UnrealizedData,
// Realized and RealizedSummary; all read-only.
#pragma once

#include <tuple>

#include "class_frame/class.hpp"
#include "tavik/models/stock/inventory.hpp"
#include "tavik/models/stock/profit.hpp"

namespace tavik_oxa::py_model {

namespace inventory = sdk_core::tavik::models::stock::inventory;
namespace profit = sdk_core::tavik::models::stock::profit;

// The odd-lot figures of a holding. It has the same quantity and value members as InventoryDecl,
// from lastday_qty to sell_value, but no date, account or stock fields, which the enclosing
// Inventory carries.
struct InventoryOddDecl {
    using Record = inventory::InventoryOdd;
    static constexpr const char* name = "InventoryOdd";
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::lastday_qty>("lastday_qty"),
        class_frame::field<&Record::buy_qty>("buy_qty"),
        class_frame::field<&Record::buy_filled_qty>("buy_filled_qty"),
        class_frame::field<&Record::buy_value>("buy_value"),
        class_frame::field<&Record::today_qty>("today_qty"),
        class_frame::field<&Record::tradable_qty>("tradable_qty"),
        class_frame::field<&Record::sell_qty>("sell_qty"),
        class_frame::field<&Record::sell_filled_qty>("sell_filled_qty"),
        class_frame::field<&Record::sell_value>("sell_value"),
    };
};

using InventoryOddClass = class_frame::Class<InventoryOddDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// Declared ahead of InventoryDecl, whose odd field holds an InventoryOdd. The explicit
// specialization must be in place before any use that would instantiate ClassOf for that record,
// hence the switch of namespace.
template <>
struct ClassOf<py_model::InventoryOddDecl::Record> : Shows<py_model::InventoryOddClass> {};

}  // namespace tavik_oxa::class_frame

namespace tavik_oxa::py_model {

// One stock holding of an account. It has own_text_form set, and the odd attribute gives the
// odd-lot part as an InventoryOdd object through the mapping above.
struct InventoryDecl {
    using Record = inventory::Inventory;
    static constexpr const char* name = "Inventory";
    static constexpr bool own_text_form = true;
    // Attributes follow this tuple: the identifying fields first, then the lastday, buy, today,
    // tradable and sell figures, and odd last.
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::stock_no>("stock_no"),
        class_frame::field<&Record::order_type>("order_type"),
        class_frame::field<&Record::lastday_qty>("lastday_qty"),
        class_frame::field<&Record::buy_qty>("buy_qty"),
        class_frame::field<&Record::buy_filled_qty>("buy_filled_qty"),
        class_frame::field<&Record::buy_value>("buy_value"),
        class_frame::field<&Record::today_qty>("today_qty"),
        class_frame::field<&Record::tradable_qty>("tradable_qty"),
        class_frame::field<&Record::sell_qty>("sell_qty"),
        class_frame::field<&Record::sell_filled_qty>("sell_filled_qty"),
        class_frame::field<&Record::sell_value>("sell_value"),
        class_frame::field<&Record::odd>("odd"),
    };
};

// The text lists branch_no before account; the attributes list account first.
struct UnrealizedDataDecl {
    using Record = profit::UnrealizedData;
    static constexpr const char* name = "UnrealizedData";
    // The text_order below names the same eleven members as the tuple. The two differ only in the
    // swapped places of branch_no and account.
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::stock_no>("stock_no"),
        class_frame::field<&Record::buy_sell>("buy_sell"),
        class_frame::field<&Record::order_type>("order_type"),
        class_frame::field<&Record::cost_price>("cost_price"),
        class_frame::field<&Record::tradable_qty>("tradable_qty"),
        class_frame::field<&Record::today_qty>("today_qty"),
        class_frame::field<&Record::unrealized_profit>("unrealized_profit"),
        class_frame::field<&Record::unrealized_loss>("unrealized_loss"),
    };
    using text_order = class_frame::TextOrder<
        &Record::date, &Record::branch_no, &Record::account, &Record::stock_no, &Record::buy_sell, &Record::order_type,
        &Record::cost_price, &Record::tradable_qty, &Record::today_qty, &Record::unrealized_profit,
        &Record::unrealized_loss>;
};

// One realized trade. Unlike UnrealizedDataDecl, the tuple itself already lists branch_no before
// account, and it declares no text_order.
struct RealizedDecl {
    using Record = profit::Realized;
    static constexpr const char* name = "Realized";
    static constexpr bool own_text_form = true;
    // The filled_qty and filled_price fields sit between buy_sell and order_type, so that is their
    // place among the attributes.
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::stock_no>("stock_no"),
        class_frame::field<&Record::buy_sell>("buy_sell"),
        class_frame::field<&Record::filled_qty>("filled_qty"),
        class_frame::field<&Record::filled_price>("filled_price"),
        class_frame::field<&Record::order_type>("order_type"),
        class_frame::field<&Record::realized_profit>("realized_profit"),
        class_frame::field<&Record::realized_loss>("realized_loss"),
    };
};

// Realized results summed over the range from start_date to end_date. It has one filled_qty, a
// filled_avg_price, and a single realized_profit_and_loss in place of Realized's separate profit
// and loss members.
struct RealizedSummaryDecl {
    using Record = profit::RealizedSummary;
    static constexpr const char* name = "RealizedSummary";
    // Sets own_text_form, as do all the position classes here except InventoryOdd.
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::start_date>("start_date"),
        class_frame::field<&Record::end_date>("end_date"),
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::stock_no>("stock_no"),
        class_frame::field<&Record::buy_sell>("buy_sell"),
        class_frame::field<&Record::order_type>("order_type"),
        class_frame::field<&Record::filled_qty>("filled_qty"),
        class_frame::field<&Record::filled_avg_price>("filled_avg_price"),
        class_frame::field<&Record::realized_profit_and_loss>("realized_profit_and_loss"),
    };
};

using InventoryClass = class_frame::Class<InventoryDecl>;
using UnrealizedDataClass = class_frame::Class<UnrealizedDataDecl>;
using RealizedClass = class_frame::Class<RealizedDecl>;
using RealizedSummaryClass = class_frame::Class<RealizedSummaryDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// These four mappings let value_into_py wrap a single record, or a vector of records through
// list_into_py, as an object of the matching class.
template <>
struct ClassOf<py_model::InventoryDecl::Record> : Shows<py_model::InventoryClass> {};
template <>
struct ClassOf<py_model::UnrealizedDataDecl::Record> : Shows<py_model::UnrealizedDataClass> {};
template <>
struct ClassOf<py_model::RealizedDecl::Record> : Shows<py_model::RealizedClass> {};
template <>
struct ClassOf<py_model::RealizedSummaryDecl::Record> : Shows<py_model::RealizedSummaryClass> {};

}  // namespace tavik_oxa::class_frame

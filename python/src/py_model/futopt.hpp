// The futures and options classes: FutOptOrderResult (every attribute writable) with its
// FutOptOrderDetail entries, and FutOptFilledData.
#pragma once

#include <tuple>

#include "class_frame/class.hpp"
#include "tavik/models/futopt/filled.hpp"
#include "tavik/models/futopt/order_result.hpp"

namespace tavik_oxa::py_model {

namespace futopt = sdk_core::tavik::models::futopt;
namespace futopt_order = sdk_core::tavik::models::futopt::order_result;

// Declares neither own_text_form nor a constructor, so detail entries take the frame's default
// text and are made only from records.
struct FutOptOrderDetailDecl {
    using Record = futopt_order::FutOptOrderDetail;
    static constexpr const char* name = "FutOptOrderDetail";
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::function_type>("function_type"),
        class_frame::field<&Record::modified_time>("modified_time"),
        class_frame::field<&Record::before_lot>("before_lot"),
        class_frame::field<&Record::after_lot>("after_lot"),
        class_frame::field<&Record::before_price>("before_price"),
        class_frame::field<&Record::after_price>("after_price"),
        class_frame::field<&Record::filled_money>("filled_money"),
        class_frame::field<&Record::error_message>("error_message"),
    };
};

using FutOptOrderDetailClass = class_frame::Class<FutOptOrderDetailDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// Comes before FutOptOrderResultDecl so that its `details` list can be shown as FutOptOrderDetail
// objects.
template <>
struct ClassOf<py_model::FutOptOrderDetailDecl::Record> : Shows<py_model::FutOptOrderDetailClass> {};

}  // namespace tavik_oxa::class_frame

namespace tavik_oxa::py_model {

// writable is set for the whole class. The 39 fields run from the identifiers through the contract
// and its *_leg2 counterparts to price, lot and fill figures, and end with details and
// error_message.
struct FutOptOrderResultDecl {
    using Record = futopt_order::FutOptOrderResult;
    static constexpr const char* name = "FutOptOrderResult";
    static constexpr bool own_text_form = true;
    static constexpr bool writable = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::function_type>("function_type"),
        class_frame::field<&Record::date>("date").doc("日期 v"),
        class_frame::field<&Record::seq_no>("seq_no"),
        class_frame::field<&Record::branch_no>("branch_no").doc("帳號"),
        class_frame::field<&Record::account>("account").doc("帳號"),
        class_frame::field<&Record::order_no>("order_no").doc("委託書號 v"),
        class_frame::field<&Record::asset_type>("asset_type").doc("資產類別"),
        class_frame::field<&Record::market>("market").doc("市場 v"),
        class_frame::field<&Record::market_type>("market_type").doc("市場"),
        class_frame::field<&Record::symbol>("symbol").doc("商品代碼 v"),
        class_frame::field<&Record::unit>("unit").doc("交易單位"),
        class_frame::field<&Record::currency>("currency").doc("幣別"),
        class_frame::field<&Record::expiry_date>("expiry_date").doc("到期日"),
        class_frame::field<&Record::strike_price>("strike_price").doc("履約價"),
        class_frame::field<&Record::call_put>("call_put"),
        class_frame::field<&Record::buy_sell>("buy_sell").doc("買賣別  v"),
        class_frame::field<&Record::symbol_leg2>("symbol_leg2").doc("商品代碼2"),
        class_frame::field<&Record::expiry_date_leg2>("expiry_date_leg2").doc("到期月份2"),
        class_frame::field<&Record::strike_price_leg2>("strike_price_leg2").doc("履約價2"),
        class_frame::field<&Record::call_put_leg2>("call_put_leg2").doc("買賣權2"),
        class_frame::field<&Record::buy_sell_leg2>("buy_sell_leg2").doc("買賣別2"),
        class_frame::field<&Record::price_type>("price_type"),
        class_frame::field<&Record::price>("price").doc("價格 v"),
        class_frame::field<&Record::after_price>("after_price").doc("有效價格"),
        class_frame::field<&Record::lot>("lot"),
        class_frame::field<&Record::after_lot>("after_lot").doc("有效股數"),
        class_frame::field<&Record::time_in_force>("time_in_force").doc("條件別 v"),
        class_frame::field<&Record::order_type>("order_type").doc("交易別"),
        class_frame::field<&Record::status>("status").doc("狀態"),
        class_frame::field<&Record::is_pre_order>("is_pre_order").doc("是否預約單"),
        class_frame::field<&Record::after_price_type>("after_price_type").doc("異動後委託價格別"),
        class_frame::field<&Record::filled_lot>("filled_lot").doc("成交股/口數 v"),
        class_frame::field<&Record::filled_money>("filled_money").doc("成交價金"),
        class_frame::field<&Record::before_lot>("before_lot").doc("原始有效股數"),
        class_frame::field<&Record::before_price>("before_price").doc("原始有效價格"),
        class_frame::field<&Record::user_def>("user_def"),
        class_frame::field<&Record::last_time>("last_time").doc("異動時間"),
        class_frame::field<&Record::details>("details"),
        class_frame::field<&Record::error_message>("error_message"),
    };
};

// Has no writable switch and no constructor. After the fill fields come the contract fields and
// their *_leg2 counterparts, 22 in all.
struct FutOptFilledDataDecl {
    using Record = futopt::FutOptFilledData;
    static constexpr const char* name = "FutOptFilledData";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::order_no>("order_no"),
        class_frame::field<&Record::symbol>("symbol"),
        class_frame::field<&Record::buy_sell>("buy_sell"),
        class_frame::field<&Record::order_type>("order_type"),
        class_frame::field<&Record::seq_no>("seq_no"),
        class_frame::field<&Record::user_def>("user_def"),
        class_frame::field<&Record::filled_no>("filled_no"),
        class_frame::field<&Record::filled_avg_price>("filled_avg_price"),
        class_frame::field<&Record::filled_lot>("filled_lot"),
        class_frame::field<&Record::filled_price>("filled_price"),
        class_frame::field<&Record::filled_time>("filled_time"),
        class_frame::field<&Record::expiry_date>("expiry_date").doc("到期日"),
        class_frame::field<&Record::strike_price>("strike_price").doc("履約價"),
        class_frame::field<&Record::call_put>("call_put"),
        class_frame::field<&Record::symbol_leg2>("symbol_leg2").doc("商品代碼2"),
        class_frame::field<&Record::expiry_date_leg2>("expiry_date_leg2").doc("到期月份2"),
        class_frame::field<&Record::strike_price_leg2>("strike_price_leg2").doc("履約價2"),
        class_frame::field<&Record::call_put_leg2>("call_put_leg2").doc("買賣權2"),
        class_frame::field<&Record::buy_sell_leg2>("buy_sell_leg2").doc("買賣別2"),
    };
};

using FutOptOrderResultClass = class_frame::Class<FutOptOrderResultDecl>;
using FutOptFilledDataClass = class_frame::Class<FutOptFilledDataDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// Maps the futures order result record to its class, so readers returning it, or lists of it, can
// show it in Python.
template <>
struct ClassOf<py_model::FutOptOrderResultDecl::Record> : Shows<py_model::FutOptOrderResultClass> {};
// Maps the futures fill record to FutOptFilledDataClass for the same purpose.
template <>
struct ClassOf<py_model::FutOptFilledDataDecl::Record> : Shows<py_model::FutOptFilledDataClass> {};

}  // namespace tavik_oxa::class_frame

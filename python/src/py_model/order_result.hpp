// The stock order classes: OrderResult (every attribute writable) with its change history of
// OrderDetail entries, and BatchResult.
#pragma once

#include <tuple>

#include "class_frame/class.hpp"
#include "tavik/models/stock/batch.hpp"
#include "tavik/models/stock/order_result.hpp"

namespace tavik_oxa::py_model {

namespace order_result = sdk_core::tavik::models::stock::order_result;

// One entry of an order's change history. Unlike OrderResultDecl, it sets neither writable nor
// own_text_form, so it keeps whatever class_frame does when those flags are absent.
struct OrderDetailDecl {
    using Record = order_result::OrderDetail;
    static constexpr const char* name = "OrderDetail";
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::function_type>("function_type"),
        class_frame::field<&Record::modified_time>("modified_time"),
        class_frame::field<&Record::before_qty>("before_qty"),
        class_frame::field<&Record::after_qty>("after_qty"),
        class_frame::field<&Record::before_price>("before_price"),
        class_frame::field<&Record::after_price>("after_price"),
        class_frame::field<&Record::filled_money>("filled_money"),
    };
};

using OrderDetailClass = class_frame::Class<OrderDetailDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// The namespaces are closed and reopened so this mapping is declared ahead of OrderResultDecl,
// whose details field holds OrderDetail records. An explicit specialization of ClassOf has to be
// declared before any use that would instantiate the primary template for that type.
template <>
struct ClassOf<py_model::OrderDetailDecl::Record> : Shows<py_model::OrderDetailClass> {};

}  // namespace tavik_oxa::class_frame

namespace tavik_oxa::py_model {

struct OrderResultDecl {
    using Record = order_result::OrderResult;
    static constexpr const char* name = "OrderResult";
    // Sets own_text_form, as the record classes with a printed form of their own do;
    // OrderDetailDecl leaves it unset.
    static constexpr bool own_text_form = true;
    // Every attribute of OrderResult can be assigned from Python, including the details history
    // and error_message.
    static constexpr bool writable = true;
    // The tuple order is the attribute order. The details attribute gives the change history as
    // OrderDetail objects through the ClassOf mapping declared above.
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
        class_frame::field<&Record::stock_no>("stock_no").doc("商品代碼 v"),
        class_frame::field<&Record::buy_sell>("buy_sell").doc("買賣別  v"),
        class_frame::field<&Record::price_type>("price_type"),
        class_frame::field<&Record::price>("price").doc("價格 v"),
        class_frame::field<&Record::quantity>("quantity"),
        class_frame::field<&Record::time_in_force>("time_in_force").doc("條件別 v"),
        class_frame::field<&Record::order_type>("order_type").doc("交易別"),
        class_frame::field<&Record::is_pre_order>("is_pre_order").doc("是否預約單"),
        class_frame::field<&Record::status>("status").doc("狀態"),
        class_frame::field<&Record::after_price_type>("after_price_type").doc("異動後委託價格別"),
        class_frame::field<&Record::after_price>("after_price").doc("有效價格"),
        class_frame::field<&Record::unit>("unit").doc("交易單位"),
        class_frame::field<&Record::after_qty>("after_qty").doc("有效股數"),
        class_frame::field<&Record::filled_qty>("filled_qty").doc("成交股/口數 v"),
        class_frame::field<&Record::filled_money>("filled_money").doc("成交價金"),
        class_frame::field<&Record::before_qty>("before_qty").doc("原始有效股數"),
        class_frame::field<&Record::before_price>("before_price").doc("原始有效價格"),
        class_frame::field<&Record::user_def>("user_def"),
        class_frame::field<&Record::last_time>("last_time").doc("異動時間"),
        class_frame::field<&Record::details>("details"),
        class_frame::field<&Record::error_message>("error_message"),
    };
};

// Result of a batch placement. It identifies the batch by batch_seq_no together with date,
// branch_no and account, and holds no order records of its own.
struct BatchResultDecl {
    using Record = sdk_core::tavik::models::stock::batch::BatchResult;
    static constexpr const char* name = "BatchResult";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::function_type>("function_type"),
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::branch_no>("branch_no").doc("帳號"),
        class_frame::field<&Record::account>("account").doc("帳號"),
        class_frame::field<&Record::batch_seq_no>("batch_seq_no"),
    };
};

using OrderResultClass = class_frame::Class<OrderResultDecl>;
using BatchResultClass = class_frame::Class<BatchResultDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// Lets result_into_py wrap an OrderResult, or a vector of them through list_into_py, as objects of
// this class.
template <>
struct ClassOf<py_model::OrderResultDecl::Record> : Shows<py_model::OrderResultClass> {};
// Does the same for BatchResult: one record becomes one object, and a vector becomes a list.
template <>
struct ClassOf<py_model::BatchResultDecl::Record> : Shows<py_model::BatchResultClass> {};

}  // namespace tavik_oxa::class_frame

// The change objects between make_modify_*_obj and modify_*: ModifyPrice and ModifyQuantity,
// every attribute writable, with the interpreter's default text.
#pragma once

#include <tuple>

#include "class_frame/class.hpp"
#include "tavik/models/stock/order_request.hpp"

namespace tavik_oxa::py_model {

// Describes ModifyPrice to class_frame. Record is the core record the Python object holds, and the
// tuple lists the attributes in order, each bound to a member pointer of that record with its
// attribute name.
struct ModifyPriceDecl {
    using Record = sdk_core::tavik::models::stock::ModifyPrice;
    static constexpr const char* name = "ModifyPrice";
    // Lets a program assign any attribute of the object after it is made, before the object is
    // handed to modify_*.
    static constexpr bool writable = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::txse>("txse").doc("委託單號"),
        class_frame::field<&Record::order_no>("order_no").doc("委託書號"),
        class_frame::field<&Record::date>("date").doc("日期"),
        class_frame::field<&Record::asty>("asty").doc("資產類別"),
        class_frame::field<&Record::price_type>("price_type"),
        class_frame::field<&Record::stock_no>("stock_no").doc("商品代碼"),
        class_frame::field<&Record::new_price>("new_price").doc("異動後有效價格"),
        class_frame::field<&Record::new_price_type>("new_price_type").doc("價格別異動"),
    };
};

// Has the same shape as ModifyPriceDecl, but carries market_type and new_quantity where the price
// change has price_type, new_price and new_price_type.
struct ModifyQuantityDecl {
    using Record = sdk_core::tavik::models::stock::ModifyQuantity;
    static constexpr const char* name = "ModifyQuantity";
    static constexpr bool writable = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::txse>("txse").doc("委託單號"),
        class_frame::field<&Record::order_no>("order_no").doc("委託書號"),
        class_frame::field<&Record::date>("date").doc("日期"),
        class_frame::field<&Record::asty>("asty").doc("資產類別"),
        class_frame::field<&Record::market_type>("market_type"),
        class_frame::field<&Record::stock_no>("stock_no").doc("商品代碼"),
        class_frame::field<&Record::new_quantity>("new_quantity").doc("異動後有效總量"),
    };
};

using ModifyPriceClass = class_frame::Class<ModifyPriceDecl>;
using ModifyQuantityClass = class_frame::Class<ModifyQuantityDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// Maps each core record type to its class. This lets value_into_py and result_into_py in
// result.hpp turn a returned record of that type into a ModifyPrice or ModifyQuantity object.
template <>
struct ClassOf<py_model::ModifyPriceDecl::Record> : Shows<py_model::ModifyPriceClass> {};
template <>
struct ClassOf<py_model::ModifyQuantityDecl::Record> : Shows<py_model::ModifyQuantityClass> {};

}  // namespace tavik_oxa::class_frame

// FilledData: one stock fill, from a fill notice or the fill history.
#pragma once

#include <tuple>

#include "class_frame/class.hpp"
#include "tavik/models/stock/filled.hpp"

namespace tavik_oxa::py_model {

// Declares no constructor and no writable switch, so objects are made from records by into_py and
// their fourteen attributes are listed in the record's order.
struct FilledDataDecl {
    using Record = sdk_core::tavik::models::stock::filled::FilledData;
    static constexpr const char* name = "FilledData";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::order_no>("order_no"),
        class_frame::field<&Record::stock_no>("stock_no"),
        class_frame::field<&Record::buy_sell>("buy_sell"),
        class_frame::field<&Record::order_type>("order_type"),
        class_frame::field<&Record::seq_no>("seq_no"),
        class_frame::field<&Record::filled_no>("filled_no"),
        class_frame::field<&Record::filled_avg_price>("filled_avg_price"),
        class_frame::field<&Record::filled_qty>("filled_qty"),
        class_frame::field<&Record::filled_price>("filled_price"),
        class_frame::field<&Record::filled_time>("filled_time"),
        class_frame::field<&Record::user_def>("user_def"),
    };
};

using FilledDataClass = class_frame::Class<FilledDataDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// Lets code that knows only the FilledData record type, such as the fills reader's list result,
// find FilledDataClass.
template <>
struct ClassOf<py_model::FilledDataDecl::Record> : Shows<py_model::FilledDataClass> {};

}  // namespace tavik_oxa::class_frame

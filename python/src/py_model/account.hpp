// Account: the trading account that the logins return and every Stock and Accounting operation
// takes. Its attributes and its text list the fields in different orders.
#pragma once

#include <tuple>

#include "class_frame/class.hpp"
#include "tavik/models/auth/trading_account.hpp"

namespace tavik_oxa::py_model {

struct AccountDecl {
    using Record = sdk_core::tavik::models::auth::Account;
    static constexpr const char* name = "Account";
    static constexpr const char* docstring = "Account";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::name>("name"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::account_type>("account_type"),
    };
    using text_order =
        class_frame::TextOrder<&Record::name, &Record::branch_no, &Record::account, &Record::account_type>;
};

using AccountClass = class_frame::Class<AccountDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

template <>
struct ClassOf<py_model::AccountDecl::Record> : Shows<py_model::AccountClass> {};

}  // namespace tavik_oxa::class_frame

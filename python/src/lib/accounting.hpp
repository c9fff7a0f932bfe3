// Accounting: the account queries of one SDK object (positions, profit and loss, settlement,
// margin maintenance and the bank balance). Each method is one query of the SDK object; its
// outcome, failures included, comes back as a CustomReturnType.
#pragma once

#include <array>

#include "class_frame/class.hpp"
#include "lib/locked.hpp"
#include "lib/sdk_query.hpp"
#include "py_model/account.hpp"
#include "py_model/position.hpp"
#include "py_model/settlement.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace tavik_oxa::lib {

using sdk_core::tavik::tavik_sdk::TavikSdk;

// One more handle to the SDK object it came from; it keeps that object alive.
struct Accounting {
    // The only state of an Accounting; accounting_of fills it from the owning CoreSdk's handle, so
    // every Accounting read from one CoreSDK queries that same locked SDK object.
    Shared<TavikSdk> sdk;
};

// One query method of Accounting.
template <class Q>
using AccountQuery = SdkQuery<Accounting, Q>;

// Declaration handed to class_frame::Class. Record names the C++ value each instance holds, and
// methods lists one AccountQuery per nested struct. Every nested struct has the same shape (name,
// parameters, docstring, operation), so a new query needs one struct here and one entry in
// methods.
struct AccountingDecl {
    using Record = Accounting;
    static constexpr const char* name = "Accounting";
    // The function list in this text is prose; the methods the class has are those named in
    // methods.
    static constexpr const char* docstring =
        "Stock account data query\n\nFunction include : inventories(), realized_gains_and_loses(), "
        "maintenance().....etc";

    // Unrealized gains and losses of one account. name is the method name Python sees, parameters
    // gives the Python argument names in order, and operation is the TavikSdk member this method
    // stands for.
    struct UnrealizedGainsAndLoses {
        static constexpr const char* name = "unrealized_gains_and_loses";
        // std::array deduces its element type and a size of one from the single name, so this
        // method takes the account alone.
        static constexpr std::array parameters{"account"};
        // A literal string not generated from the record classes, so its example fields stay as
        // written even when those classes change.
        static constexpr const char* docstring =
            "Check your unrealized gain and loss detail\nArgs:\n"
            "account ( Account ) : Ordering account\n\n\nReturn\n"
            "A list contains one or more unrealizedData objects\n\n    For example\n  Result {\n"
            "         is_success: True,\n         message: None,\n         data :[\n"
            "           UnrealizedData{\n             date: \"2021/08/09\",\n"
            "             account: \"26\",\n             branch_no: \"6460\",\n"
            "             stock_no: \"2303\",\n             buy_sell: Buy,\n"
            "             order_type: Margin,\n             cost_price: 50.0,\n"
            "             tradable_qty: 1000,\n             today_qty: 1000,\n"
            "             unrealized_profit: 48650,\n             unrealized_loss: 0\n            },\n"
            "            ...\n         ]\n  }";
        // A constexpr pointer to member, so the binding to TavikSdk::unrealized_gains_and_loses is
        // fixed at compile time; a renamed or removed member fails the build here.
        static constexpr auto operation = &TavikSdk::unrealized_gains_and_loses;
    };

    // Realized gains and losses per trade, taking the same single account argument as the
    // unrealized query.
    struct RealizedGainsAndLoses {
        static constexpr const char* name = "realized_gains_and_loses";
        static constexpr std::array parameters{"account"};
        static constexpr const char* docstring =
            "Check account realized gain and loss detail\n\nArgs:\n"
            "account ( Account ) :  Ordering account\n\nReturn:\n"
            "A list contains one or more Realized objects\n\nFor example\n\n  Result {\n"
            "         is_success: True,\n         message: None,\n         data :[\n"
            "             Realized{\n              date: \"2023/10/17\",\n"
            "              branch_no: \"6460\",\n              account: \"26\",\n"
            "              stock_no: \"1101\",\n              buy_sell: Sell,\n"
            "              filled_qty: 1000,\n              filled_price: 35.0,\n"
            "              order_type: Stock,\n              realized_profit: 0,\n"
            "              realized_loss: 203\n             },\n             \u2026\n             ]\n"
            "       }";
        // Points at TavikSdk::realized_gains_and_loses. The summary query below has its own
        // member, so the two need separate structs even though their parameters match.
        static constexpr auto operation = &TavikSdk::realized_gains_and_loses;
    };

    // Summary of realized results per stock over a start and end date, again keyed by the account
    // alone.
    struct RealizedGainsAndLosesSummary {
        static constexpr const char* name = "realized_gains_and_loses_summary";
        static constexpr std::array parameters{"account"};
        static constexpr const char* docstring =
            "Check account realized gain and loss summary\n\nArgs:\n"
            "account ( Account ) :   Ordering account\n\nReturn:\n"
            "A list contains one or more realizedSummary objects\n\n    For Example\n\n  Result {\n"
            "         is_success: True,\n         message: None,\n         data :[\n"
            "           RealizedSummary{\n            start_date: \"20231011\",\n"
            "            end_date: \"20231018\",\n            branch_no: \"6460\",\n"
            "            account: \"26\",\n            stock_no: \"1101\",\n"
            "            buy_sell: Sell,\n            order_type: Stock,\n"
            "            filled_qty: 1000,\n            filled_avg_price: 35.0,\n"
            "            realized_profit_and_loss: -203\n           },\n           \u2026\n"
            "           ]\n       }";
        // A pointer to TavikSdk::realized_gains_and_loses_summary; like every operation here, the
        // struct only names the member and never calls it itself.
        static constexpr auto operation = &TavikSdk::realized_gains_and_loses_summary;
    };

    // The only query in this class that takes two arguments.
    struct QuerySettlement {
        static constexpr const char* name = "query_settlement";
        // The order matters for positional calls: account comes first, then range, and these are
        // the names Python callers see.
        static constexpr std::array parameters{"account", "range"};
        static constexpr const char* docstring =
            "Check account\u2019s settlement amount\n\nArgs:\n"
            "account ( Account ) :   Ordering account\n"
            "range ( string ) : Time range , valid value `0d` and `3d`\n\nReturn:\n"
            "An object contains account settlement data\n\nFor example\n\n  Result {\n"
            "      is_success: True,\n      message: None,\n      data :SettlementData{\n"
            "         account: {\n           branch_no: \"6460\",\n           account: \"26\"\n"
            "         },\n         details: [\n           Settlement{\n"
            "             date: \"2023/10/16\",\n             settlement_date: None,\n"
            "             buy_value: None,\n             buy_fee: None,\n"
            "             buy_settlement: None,\n             buy_tax: None,\n"
            "             sell_value: None,\n             sell_fee: None,\n"
            "             sell_settlement: None,\n             sell_tax: None,\n"
            "             total_bs_value: None,\n             total_fee: None,\n"
            "             total_tax: None,\n             total_settlement_amount: None,\n"
            "             currency: None,\n           },\n           Settlement{\n"
            "             date: \"2023/10/17\",\n             settlement_date: 2024/03/06,\n"
            "             buy_value: 735500,\n             buy_fee: 313,\n"
            "             buy_settlement: -1429513,\n             buy_tax: 0,\n"
            "             sell_value: 770500,\n             sell_fee: 320,\n"
            "             sell_settlement: 0,\n             sell_tax: 2309,\n"
            "             total_bs_value: 1506000,\n             total_fee: 633,\n"
            "             total_tax: 2309,\n             total_settlement_amount: -1429513\n"
            "             currency: TWD,\n           },\n           Settlement{\n"
            "             date: \"2023/10/18\",\n             settlement_date: None,\n"
            "             buy_value: None,\n             buy_fee: None,\n"
            "             buy_settlement: None,\n             buy_tax: None,\n"
            "             sell_value: None,\n             sell_fee: None,\n"
            "             sell_settlement: None,\n             sell_tax: None,\n"
            "             total_bs_value: None,\n             total_fee: None,\n"
            "             total_tax: None,\n             total_settlement_amount: None,\n"
            "             currency: None,\n           }\n         ]}\n       }";
        // A pointer to TavikSdk::query_settlement, held in the same constexpr form as the
        // single-argument queries.
        static constexpr auto operation = &TavikSdk::query_settlement;
    };

    // Margin maintenance of one account; the docstring example shows a summary part and a list of
    // per-holding details.
    struct Maintenance {
        static constexpr const char* name = "maintenance";
        static constexpr std::array parameters{"account"};
        // This docstring indents its body with tab escapes where the other docstrings here use
        // spaces.
        static constexpr const char* docstring =
            "Check account\u2019s maintenance data\n\tArgs:\n"
            "\taccount ( Account ) :   Ordering account\n\n\tReturn\n"
            "\tAn object contains account maintenance information and inventory maintenance data\n\n"
            "\tFor Example\n  Result {\n         is_success: True,\n         message: None,\n"
            "         data:\n            MaintenanceData{\n               date: \"2023/10/18\",\n"
            "               branch_no: \"6460\",\n               account: \"26\",\n"
            "               maintenance_summary: {\n                   margin_value: 1051000,\n"
            "                   shortsell_value: 97800,\n                   shortsell_margin: 154000,\n"
            "                   collateral: 154300,\n                   margin_loan_amt: 723000,\n"
            "                   maintenance_ratio: 165.6067\n               },\n"
            "               maintenance_detail: [\n                   {\n"
            "                       stock_no: \"2303\",\n                       order_no: \"y0002\",\n"
            "                       order_type: Margin,\n                       quantity: 1000,\n"
            "                       price: 48.8,\n                       cost_price: 50,\n"
            "                       market_value: 48800,\n                       shortsell_margin: 0,\n"
            "                       collateral: 0,\n                       margin_loan_amt: 30000,\n"
            "                       maintenance_ratio: 162.6667,\n"
            "                       margin_or_short_ratio: 60.0\n                   }\n"
            "               ]\n            }\n       }";
        // A pointer to TavikSdk::maintenance, bound at compile time like the other operations.
        static constexpr auto operation = &TavikSdk::maintenance;
    };

    // Holdings and their transaction records for one account; the example shows a nested odd part
    // inside each entry.
    struct Inventories {
        static constexpr const char* name = "inventories";
        static constexpr std::array parameters{"account"};
        static constexpr const char* docstring =
            "Check your inventories data and transactions record\n\nArgs:\n"
            "account ( Account ) : Ordering account\n\nReturn:\n"
            "A list contains one or more inventory objects\n\nFor Example:\n   Result {\n"
            "         is_success: True,\n         message: None,\n          data :[\n"
            "            Inventory{\n               date: \"2023/10/16\",\n"
            "               account: \"26\",\n               branch_no: \"6460\",\n"
            "               stock_no: \"1101\",\n                \u2026\u2026..\n"
            "               tradable_qty: 2000,\n               sell_qty: 0,\n"
            "               sell_filled_qty: 0,\n               sell_value: 0,\n               odd: {\n"
            "                 lastday_qty: 0,\n                 buy_qty: 0,\n"
            "                 buy_filled_qty: 0,\n                 buy_value: 0,\n"
            "                 \u2026\u2026.\n               }\n             },Inventory{\n"
            "               date: \"2023/10/16\",\n               account: \"26\",\n"
            "               branch_no: \"6460\",\n               stock_no: \"1101\",\n"
            "                \u2026\u2026..\n               tradable_qty: 2000,\n"
            "               sell_qty: 0,\n               sell_filled_qty: 0,\n"
            "               sell_value: 0,\n               odd: {\n                 lastday_qty: 0,\n"
            "                 buy_qty: 0,\n                 buy_filled_qty: 0,\n"
            "                 buy_value: 0,\n                 \u2026\u2026.  }\n            ]\n  \t\t}";
        // A pointer to TavikSdk::inventories, bound at compile time like the other operations.
        static constexpr auto operation = &TavikSdk::inventories;
    };

    // Bank balance of the account; the docstring example shows the balance values as quoted
    // strings.
    struct BankRemain {
        static constexpr const char* name = "bank_remain";
        static constexpr std::array parameters{"account"};
        static constexpr const char* docstring =
            "Query bank remains balance\n\nArgs:\naccount ( Account ) : Ordering account\n\nReturn:\n"
            "An object contains bank remains balance  data\n\nFor example\n\n  Result {\n"
            "      is_success: True,\n      message: None,\n      data :\n        BankRemain{\n"
            "            branch_no: \"6460\",\n            account: \"26\",\n"
            "            currency: \"TWD\",\n            balance: \"666666\",\n"
            "            available_balance: \"123456\"\n        }\n  }";
        // A pointer to TavikSdk::bank_remain. It is the last query, matching the last entry in
        // methods.
        static constexpr auto operation = &TavikSdk::bank_remain;
    };

    using methods =
        class_frame::Methods<AccountQuery<UnrealizedGainsAndLoses>, AccountQuery<RealizedGainsAndLoses>,
                             AccountQuery<RealizedGainsAndLosesSummary>, AccountQuery<QuerySettlement>,
                             AccountQuery<Maintenance>, AccountQuery<Inventories>, AccountQuery<BankRemain>>;
};

using AccountingClass = class_frame::Class<AccountingDecl>;

}  // namespace tavik_oxa::lib

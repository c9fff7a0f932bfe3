// The settlement, maintenance, balance and quota classes; all read-only. The account part of a
// settlement is a second class named Account, apart from the login Account.
#pragma once

#include <tuple>

#include "class_frame/class.hpp"
#include "tavik/models/stock/balance.hpp"
#include "tavik/models/stock/maintenance.hpp"
#include "tavik/models/stock/quota.hpp"
#include "tavik/models/stock/settlement.hpp"

namespace tavik_oxa::py_model {

namespace balance = sdk_core::tavik::models::stock::balance;
namespace maintenance = sdk_core::tavik::models::stock::maintenance;
namespace quota = sdk_core::tavik::models::stock::quota;
namespace settlement = sdk_core::tavik::models::stock::settlement;

// The account part of a settlement. Python sees it under the name Account, the same name as the
// login class, while text_name gives it the separate name AccountRes.
struct AccountResDecl {
    using Record = settlement::AccountRes;
    static constexpr const char* name = "Account";
    static constexpr const char* text_name = "AccountRes";
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::account>("account"),
    };
};

// One settlement entry: the buy figures, then the sell figures, then the totals and currency. It
// has no account fields; SettlementData carries the account once for all its entries.
struct SettlementDecl {
    using Record = settlement::Settlement;
    static constexpr const char* name = "Settlement";
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::settlement_date>("settlement_date"),
        class_frame::field<&Record::buy_value>("buy_value"),
        class_frame::field<&Record::buy_fee>("buy_fee"),
        class_frame::field<&Record::buy_settlement>("buy_settlement"),
        class_frame::field<&Record::buy_tax>("buy_tax"),
        class_frame::field<&Record::sell_value>("sell_value"),
        class_frame::field<&Record::sell_fee>("sell_fee"),
        class_frame::field<&Record::sell_settlement>("sell_settlement"),
        class_frame::field<&Record::sell_tax>("sell_tax"),
        class_frame::field<&Record::total_bs_value>("total_bs_value"),
        class_frame::field<&Record::total_fee>("total_fee"),
        class_frame::field<&Record::total_tax>("total_tax"),
        class_frame::field<&Record::total_settlement_amount>("total_settlement_amount"),
        class_frame::field<&Record::currency>("currency"),
    };
};

// Account-wide margin and short-sell totals with their maintenance ratio. MaintenanceData holds
// one of these in maintenance_summary.
struct MaintenanceSummaryDecl {
    using Record = maintenance::MaintenanceSummary;
    static constexpr const char* name = "MaintenanceSummary";
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::margin_value>("margin_value"),
        class_frame::field<&Record::shortsell_value>("shortsell_value"),
        class_frame::field<&Record::shortsell_margin>("shortsell_margin"),
        class_frame::field<&Record::collateral>("collateral"),
        class_frame::field<&Record::margin_loan_amt>("margin_loan_amt"),
        class_frame::field<&Record::maintenance_ratio>("maintenance_ratio"),
    };
};

// The per-position counterpart of MaintenanceSummary, keyed by stock_no and order_no. It adds
// quantity, price, cost_price and three interest figures, and MaintenanceData holds these in
// maintenance_detail.
struct MaintenanceDetailDecl {
    using Record = maintenance::MaintenanceDetail;
    static constexpr const char* name = "MaintenanceDetail";
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::stock_no>("stock_no"),
        class_frame::field<&Record::order_no>("order_no"),
        class_frame::field<&Record::order_type>("order_type"),
        class_frame::field<&Record::quantity>("quantity"),
        class_frame::field<&Record::price>("price"),
        class_frame::field<&Record::cost_price>("cost_price"),
        class_frame::field<&Record::shortsell_margin>("shortsell_margin"),
        class_frame::field<&Record::collateral>("collateral"),
        class_frame::field<&Record::margin_loan_amt>("margin_loan_amt"),
        class_frame::field<&Record::maintenance_ratio>("maintenance_ratio"),
        class_frame::field<&Record::collateral_interest>("collateral_interest"),
        class_frame::field<&Record::margin_interest>("margin_interest"),
        class_frame::field<&Record::shortsell_interest>("shortsell_interest"),
    };
};

using AccountResClass = class_frame::Class<AccountResDecl>;
using SettlementClass = class_frame::Class<SettlementDecl>;
using MaintenanceSummaryClass = class_frame::Class<MaintenanceSummaryDecl>;
using MaintenanceDetailClass = class_frame::Class<MaintenanceDetailDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// These part classes get their ClassOf mapping here, ahead of SettlementDataDecl and
// MaintenanceDataDecl, whose fields hold these records. Each explicit specialization must be
// declared before any use that would instantiate ClassOf for its type.
template <>
struct ClassOf<py_model::AccountResDecl::Record> : Shows<py_model::AccountResClass> {};
template <>
struct ClassOf<py_model::SettlementDecl::Record> : Shows<py_model::SettlementClass> {};
template <>
struct ClassOf<py_model::MaintenanceSummaryDecl::Record> : Shows<py_model::MaintenanceSummaryClass> {};
template <>
struct ClassOf<py_model::MaintenanceDetailDecl::Record> : Shows<py_model::MaintenanceDetailClass> {};

}  // namespace tavik_oxa::class_frame

namespace tavik_oxa::py_model {

// Joins one account with its settlement entries. The account attribute converts through
// AccountResClass, the settlement Account, not the login Account.
struct SettlementDataDecl {
    using Record = settlement::SettlementData;
    static constexpr const char* name = "SettlementData";
    // In this file only the five outer classes set own_text_form; the four part classes above
    // leave it unset.
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::details>("details"),
    };
};

// Maintenance data of one account on a date. Its summary and detail attributes come from the
// MaintenanceSummary and MaintenanceDetail classes mapped above.
struct MaintenanceDataDecl {
    using Record = maintenance::MaintenanceData;
    static constexpr const char* name = "MaintenanceData";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::maintenance_summary>("maintenance_summary"),
        class_frame::field<&Record::maintenance_detail>("maintenance_detail"),
    };
};

// Bank balance of one account in one currency, giving the total balance beside the available
// balance.
struct BankRemainDecl {
    using Record = balance::BankRemain;
    static constexpr const char* name = "BankRemain";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::branch_no>("branch_no"),
        class_frame::field<&Record::account>("account"),
        class_frame::field<&Record::currency>("currency"),
        class_frame::field<&Record::balance>("balance"),
        class_frame::field<&Record::available_balance>("available_balance"),
    };
};

// Margin and short-sell quotas for one stock on a date. Each side has an original quota and a
// tradable quota, followed by margin_ratio and short_ratio.
struct MarginShortQuotaDecl {
    using Record = quota::MarginShortQuota;
    static constexpr const char* name = "MarginShortQuota";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::stock_no>("stock_no"),
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::shortsell_orig_quota>("shortsell_orig_quota"),
        class_frame::field<&Record::shortsell_tradable_quota>("shortsell_tradable_quota"),
        class_frame::field<&Record::margin_orig_quota>("margin_orig_quota"),
        class_frame::field<&Record::margin_tradable_quota>("margin_tradable_quota"),
        class_frame::field<&Record::margin_ratio>("margin_ratio"),
        class_frame::field<&Record::short_ratio>("short_ratio"),
    };
};

// Day-trade quota for one stock on a date: the original and tradable quota, the single and
// accumulated precollect amounts, and a status.
struct DayTradeStockInfoDecl {
    using Record = quota::DayTradeStockInfo;
    static constexpr const char* name = "DayTradeStockInfo";
    static constexpr bool own_text_form = true;
    static constexpr auto fields = std::tuple{
        class_frame::field<&Record::stock_no>("stock_no"),
        class_frame::field<&Record::date>("date"),
        class_frame::field<&Record::daytrade_orig_quota>("daytrade_orig_quota"),
        class_frame::field<&Record::daytrade_tradable_quota>("daytrade_tradable_quota"),
        class_frame::field<&Record::precollect_single>("precollect_single"),
        class_frame::field<&Record::precollect_accumulate>("precollect_accumulate"),
        class_frame::field<&Record::status>("status"),
    };
};

using SettlementDataClass = class_frame::Class<SettlementDataDecl>;
using MaintenanceDataClass = class_frame::Class<MaintenanceDataDecl>;
using BankRemainClass = class_frame::Class<BankRemainDecl>;
using MarginShortQuotaClass = class_frame::Class<MarginShortQuotaDecl>;
using DayTradeStockInfoClass = class_frame::Class<DayTradeStockInfoDecl>;

}  // namespace tavik_oxa::py_model

namespace tavik_oxa::class_frame {

// Registers the five outer classes so that result_into_py can wrap their records, singly or as a
// list, as the data of a CustomReturnType.
template <>
struct ClassOf<py_model::SettlementDataDecl::Record> : Shows<py_model::SettlementDataClass> {};
template <>
struct ClassOf<py_model::MaintenanceDataDecl::Record> : Shows<py_model::MaintenanceDataClass> {};
template <>
struct ClassOf<py_model::BankRemainDecl::Record> : Shows<py_model::BankRemainClass> {};
template <>
struct ClassOf<py_model::MarginShortQuotaDecl::Record> : Shows<py_model::MarginShortQuotaClass> {};
template <>
struct ClassOf<py_model::DayTradeStockInfoDecl::Record> : Shows<py_model::DayTradeStockInfoClass> {};

}  // namespace tavik_oxa::class_frame

// Margin maintenance: the wire records of the maintenance reply, which are also the public
// summary and detail records, and the public `MaintenanceData` built from the reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/constants.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::stock::maintenance {

// The reply body: `XPXFIAST` kept whole.
struct MaintenanceNewResponse {
    std::optional<json::Value> data;

    static constexpr std::string_view record_name = "MaintenanceNewResponse";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&MaintenanceNewResponse::data>("XPXFIAST")};
    }
};

struct MaintenanceSummary {
    std::int64_t margin_value = 0;                   // `dbor`
    std::int64_t shortsell_value = 0;                // `cror`
    std::optional<std::int64_t> shortsell_margin;    // `dbpr`
    std::optional<std::int64_t> collateral;          // `dbba`
    std::int64_t margin_loan_amt = 0;                // `crpr`
    double maintenance_ratio = 0;                    // `scrn`

    static constexpr std::string_view record_name = "MaintenanceSummary";
    static constexpr auto fields() {
        using namespace wire;
        using S = MaintenanceSummary;
        return std::array{required<&S::margin_value>("dbor"),     required<&S::shortsell_value>("cror"),
                          optional<&S::shortsell_margin>("dbpr"), optional<&S::collateral>("dbba"),
                          required<&S::margin_loan_amt>("crpr"),  required<&S::maintenance_ratio>("scrn")};
    }

    friend bool operator==(const MaintenanceSummary&, const MaintenanceSummary&) = default;
};

struct MaintenanceDetail {
    std::string stock_no;                             // `symb`
    std::string order_no;                             // `cixx`
    std::optional<constants::OrderType> order_type;   // `txtr`: the key is required, null allowed
    std::optional<std::int64_t> quantity;             // `txsh`
    std::optional<double> price;                      // `m2mp`
    std::optional<double> cost_price;                 // `txpr`
    std::optional<std::int64_t> shortsell_margin;     // `dbpr`
    std::optional<double> collateral;                 // `dbba`
    std::optional<std::int64_t> margin_loan_amt;      // `crpr`
    std::optional<double> maintenance_ratio;          // `m2tp`
    std::optional<double> collateral_interest;        // `dbtx`
    std::optional<double> margin_interest;            // `crif`
    std::optional<double> shortsell_interest;         // `dbif`

    static constexpr std::string_view record_name = "MaintenanceDetail";
    static constexpr auto fields() {
        using namespace wire;
        using D = MaintenanceDetail;
        return std::array{required<&D::stock_no>("symb"),
                          required<&D::order_no>("cixx"),
                          required<&D::order_type, OptCode<constants::OrderType>>("txtr"),
                          optional<&D::quantity>("txsh"),
                          optional<&D::price>("m2mp"),
                          optional<&D::cost_price>("txpr"),
                          optional<&D::shortsell_margin>("dbpr"),
                          optional<&D::collateral>("dbba"),
                          optional<&D::margin_loan_amt>("crpr"),
                          optional<&D::maintenance_ratio>("m2tp"),
                          optional<&D::collateral_interest>("dbtx"),
                          optional<&D::margin_interest>("crif"),
                          optional<&D::shortsell_interest>("dbif")};
    }

    friend bool operator==(const MaintenanceDetail&, const MaintenanceDetail&) = default;
};

struct MaintenanceData {
    std::string date;
    std::string branch_no;
    std::string account;
    MaintenanceSummary maintenance_summary;
    std::vector<MaintenanceDetail> maintenance_detail;

    // From the `XPXFIAST` value of a maintenance reply and the queried account. `date` is its
    // "/scvd" (else today's local date, "%Y%m%d"), `account` its "/ptid" (else `account_no`),
    // `branch_no` its integer "/comp" as decimal text (else `branch_no`); the details are the list
    // at "/XPXFSINSS/XPXFSINSS" (none there: empty) and the summary is the value itself.
    // No value: EmptyTargetResponseError; any part present but unreadable: ResponseParseError.
    [[nodiscard]] static Result<MaintenanceData> from_reply(std::optional<json::Value> data, std::string account_no,
                                                            std::string branch_no);

    friend bool operator==(const MaintenanceData&, const MaintenanceData&) = default;
};

}  // namespace sdk_core::tavik::models::stock::maintenance

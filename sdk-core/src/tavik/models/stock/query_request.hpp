// The data records of the stock and account queries, each with the values the queries send.
// (`Inventory` and `BankRemain` here are requests; the records of the replies share their names.)
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/constants.hpp"
#include "tavik/models/request_record.hpp"

namespace sdk_core::tavik::models::stock::query {

// Today's date on the local clock as "%Y%m%d".
[[nodiscard]] inline std::string today_local_date() {
    // std::time gives the current instant and localtime_r turns it into the local calendar, so the
    // date follows the machine's time zone, not UTC.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    // A four-digit year gives eight characters, well inside the buffer. strftime returns how many
    // it wrote, or 0 when they do not fit, and only that count builds the string, so the 0 case
    // gives an empty string.
    char text[16];
    const std::size_t n = std::strftime(text, sizeof text, "%Y%m%d", &tm);
    return std::string(text, n);
}

// Every member has a default, so a default-constructed Inventory can be sent as is. The defaults
// go out unchanged unless the caller overwrites them.
struct Inventory {
    std::string lino = "0";
    std::string sess = "0";
    std::string txcp = "IK1SBB";

    static constexpr std::string_view record_name = "Inventory";
    static constexpr auto request_fields() {
        using namespace request;
        // In each request field the second string is the key sent, as RealizedProfit's crossed
        // keys show. Here all three keys equal the member names.
        return std::array{field<&Inventory::lino>("lino", "lino"), field<&Inventory::sess>("sess", "sess"),
                          field<&Inventory::txcp>("txcp", "txcp")};
    }
};

// Like Inventory, every member has a default and there is no factory.
struct BankRemain {
    std::string asac = "0";
    std::string txcp = "-";

    static constexpr std::string_view record_name = "BankRemain";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{field<&BankRemain::asac>("asac", "asac"), field<&BankRemain::txcp>("txcp", "txcp")};
    }
};

struct UnrealizedProfit {
    std::string oxtp = "301";
    std::string asac = "0";

    static constexpr std::string_view record_name = "UnrealizedProfit";
    static constexpr auto request_fields() {
        using namespace request;
        using U = UnrealizedProfit;
        // oxtp is sent under "_oxtp", with a leading underscore that the member name lacks.
        return std::array{field<&U::oxtp>("_oxtp", "_oxtp"), field<&U::asac>("asac", "asac")};
    }
};

// Realized profit and loss from `date` (sent as `agld`) to `date1` (sent as `date`).
struct RealizedProfit {
    std::string oxtp = "301";
    std::string asac = "0";
    std::string peri = "9";
    // date and date1 start empty, and make fills both. A plainly constructed RealizedProfit would
    // send empty dates.
    std::string date{};
    std::string date1{};

    // The end date defaults to today.
    static RealizedProfit make(std::string date, std::optional<std::string> date1 = std::nullopt) {
        RealizedProfit r;
        r.date = std::move(date);
        // A given end date is moved in. Otherwise today's local date is taken at the call to make,
        // so a request built before midnight and sent after it keeps the earlier day.
        r.date1 = date1 ? std::move(*date1) : today_local_date();
        return r;
    }

    static constexpr std::string_view record_name = "RealizedProfit";
    static constexpr auto request_fields() {
        using namespace request;
        using R = RealizedProfit;
        // The keys are crossed: member date is sent as "agld" and member date1 as "date".
        // Reordering these entries would send each end of the range under the other's key.
        return std::array{field<&R::oxtp>("_oxtp", "_oxtp"), field<&R::asac>("asac", "asac"),
                          field<&R::peri>("peri", "peri"), field<&R::date>("date", "agld"),
                          field<&R::date1>("date1", "date")};
    }
};

struct MaintenanceNew {
    std::string mode = "0";
    std::string txcp = "1001";
    std::string asac = "0";
    std::string ptid{};  // the account number

    // Only ptid comes from the argument; mode, txcp and asac keep their defaults.
    static MaintenanceNew make(std::string account) {
        MaintenanceNew r;
        r.ptid = std::move(account);
        return r;
    }

    static constexpr std::string_view record_name = "MaintenanceNew";
    static constexpr auto request_fields() {
        using namespace request;
        using M = MaintenanceNew;
        return std::array{field<&M::mode>("mode", "mode"), field<&M::txcp>("txcp", "txcp"),
                          field<&M::asac>("asac", "asac"), field<&M::ptid>("ptid", "ptid")};
    }
};

// Today's order results (`verb` "1": with their change history).
struct OrderResultRequest {
    // The default member initializer runs for each new object, so date is the local date when the
    // request is constructed, not when it is sent.
    std::string date = today_local_date();
    std::optional<std::string> date1{};
    std::optional<std::string> txse{};
    std::optional<std::string> symbol{};
    std::optional<std::string> verb{};
    std::optional<constants::MarketType> market_type{};
    std::int32_t zero = 0;

    static constexpr std::string_view record_name = "OrderResultRequest";
    static constexpr auto request_fields() {
        using namespace request;
        using O = OrderResultRequest;
        // Member names and sent keys differ for symbol ("symb"), verb ("_verb") and market_type
        // ("lino"). The optional members stay empty until the caller sets them.
        return std::array{field<&O::date>("date", "date"),         field<&O::date1>("date1", "date1"),
                          field<&O::txse>("txse", "txse"),         field<&O::symbol>("symbol", "symb"),
                          field<&O::verb>("verb", "_verb"),        field<&O::market_type>("market_type", "lino"),
                          field<&O::zero>("_zero", "_zero")};
    }
};

struct OrderHistoryRequest {
    // Unlike OrderResultRequest, date starts empty rather than as today and there is no factory,
    // so the caller must set it. verb here is an integer defaulting to 1.
    std::string date{};
    std::optional<std::string> date1{};
    std::int32_t verb = 1;
    std::int32_t zero = 0;

    static constexpr std::string_view record_name = "OrderHistoryRequest";
    static constexpr auto request_fields() {
        using namespace request;
        using O = OrderHistoryRequest;
        return std::array{field<&O::date>("date", "date"), field<&O::date1>("date1", "date1"),
                          field<&O::verb>("verb", "_verb"), field<&O::zero>("_zero", "_zero")};
    }
};

struct DealtHistoryRequest {
    std::string date{};
    std::optional<std::string> date1{};
    std::int32_t zero = 0;

    // Without a start date, today's.
    static DealtHistoryRequest make(std::optional<std::string> date, std::optional<std::string> date1) {
        // Aggregate initialization fills date and date1 in declaration order, and zero keeps its
        // default of 0. A given start date is moved in; otherwise today's local date is computed
        // at the call.
        return {date ? std::move(*date) : today_local_date(), std::move(date1)};
    }

    static constexpr std::string_view record_name = "DealtHistoryRequest";
    static constexpr auto request_fields() {
        using namespace request;
        using D = DealtHistoryRequest;
        return std::array{field<&D::date>("date", "date"), field<&D::date1>("date1", "date1"),
                          field<&D::zero>("_zero", "_zero")};
    }
};

struct QuerySettlementsRequest {
    // peri has no default, so a request built without setting it sends an empty period code.
    std::string oxtp = "300";
    std::string asac = "0";
    std::string peri{};  // the range's period code

    static constexpr std::string_view record_name = "QuerySettlementsRequest";
    static constexpr auto request_fields() {
        using namespace request;
        using Q = QuerySettlementsRequest;
        return std::array{field<&Q::oxtp>("_oxtp", "_oxtp"), field<&Q::asac>("asac", "asac"),
                          field<&Q::peri>("peri", "peri")};
    }
};

// Margin and short-sale quota, and day-trade and stock information, of one symbol.
struct MarginLoanQuota {
    std::string lino = "0";
    std::string symb{};
    std::string mark = "TAIEX";
    std::string mref = "2";

    // Only symb comes from the argument; lino, mark and mref keep their defaults.
    static MarginLoanQuota make(std::string symbol) {
        MarginLoanQuota r;
        r.symb = std::move(symbol);
        return r;
    }

    static constexpr std::string_view record_name = "MarginLoanQuota";
    static constexpr auto request_fields() {
        using namespace request;
        using M = MarginLoanQuota;
        // mref is sent under "_mref"; the other three keys match their member names.
        return std::array{field<&M::lino>("lino", "lino"), field<&M::symb>("symb", "symb"),
                          field<&M::mark>("mark", "mark"), field<&M::mref>("_mref", "_mref")};
    }
};

}  // namespace sdk_core::tavik::models::stock::query

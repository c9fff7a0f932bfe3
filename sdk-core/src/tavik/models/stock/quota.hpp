// A symbol's quotas: the margin and short-sale quota and the day-trade quota. Both are read from
// the same gateway records (selected by their `ggno`) and are also the public records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::stock::quota {

// The records of `ggno` 3.
struct MarginShortQuota {
    std::optional<std::string> stock_no;                   // `symb`
    std::string date;                                      // `ggdd`
    std::optional<std::int64_t> shortsell_orig_quota;      // `ggso`
    std::optional<std::int64_t> shortsell_tradable_quota;  // `ggsr`
    std::optional<std::int64_t> margin_orig_quota;         // `gglo`
    std::optional<std::int64_t> margin_tradable_quota;     // `gglr`
    std::optional<std::int32_t> margin_ratio;              // `gglx`
    std::optional<std::int32_t> short_ratio;               // `ggsx`

    static constexpr std::string_view record_name = "MarginShortQuota";
    static constexpr auto fields() {
        using namespace wire;
        using Q = MarginShortQuota;
        return std::array{optional<&Q::stock_no>("symb"),
                          required<&Q::date>("ggdd"),
                          optional<&Q::shortsell_orig_quota>("ggso"),
                          optional<&Q::shortsell_tradable_quota>("ggsr"),
                          optional<&Q::margin_orig_quota>("gglo"),
                          optional<&Q::margin_tradable_quota>("gglr"),
                          optional<&Q::margin_ratio>("gglx"),
                          optional<&Q::short_ratio>("ggsx")};
    }

    // The first record of `ggno` 3 in the list at "/XBIFSINSS/XBIFSINSS/0/XPIGAUGES/XPIGAUGES"
    // of a reply body. No list: EmptyTargetResponseError; no such record: EmptyDataError; a
    // record that cannot be read, or a body of another shape: OtherError with the reading error.
    [[nodiscard]] static Result<MarginShortQuota> from_reply(const json::Document& body);

    friend bool operator==(const MarginShortQuota&, const MarginShortQuota&) = default;
};

// The records of any `ggno` but 3.
struct DayTradeStockInfo {
    std::optional<std::string> stock_no;                  // `symb`
    std::string date;                                     // `ggdd`
    std::optional<std::int64_t> daytrade_orig_quota;      // `ggso`
    std::optional<std::int64_t> daytrade_tradable_quota;  // `ggsr`
    std::optional<std::int64_t> precollect_single;        // `gglo`
    std::optional<std::int64_t> precollect_accumulate;    // `gglr`
    std::optional<std::int32_t> status;                   // `ggif`

    static constexpr std::string_view record_name = "DayTradeStockInfo";
    static constexpr auto fields() {
        using namespace wire;
        using D = DayTradeStockInfo;
        return std::array{optional<&D::stock_no>("symb"),
                          required<&D::date>("ggdd"),
                          optional<&D::daytrade_orig_quota>("ggso"),
                          optional<&D::daytrade_tradable_quota>("ggsr"),
                          optional<&D::precollect_single>("gglo"),
                          optional<&D::precollect_accumulate>("gglr"),
                          optional<&D::status>("ggif")};
    }

    // As MarginShortQuota::from_reply with the records of any other `ggno`; with two or more,
    // the first two merge: each number the first lacks comes from the second, the stock number
    // and the date are the first's.
    [[nodiscard]] static Result<DayTradeStockInfo> from_reply(const json::Document& body);

    friend bool operator==(const DayTradeStockInfo&, const DayTradeStockInfo&) = default;
};

}  // namespace sdk_core::tavik::models::stock::quota

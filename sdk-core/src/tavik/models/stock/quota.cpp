/*
 * Reads a symbol's margin quota and its day-trade quota from one gauge list in a reply body. Both
 * from_reply functions call read_quotas with a predicate on ggno. read_quotas reads the kept
 * records at the fixed list pointer and turns a successful but empty selection into
 * EmptyDataError, so front() is always valid afterwards.
 */
#include "tavik/models/stock/quota.hpp"

#include <utility>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::quota {
namespace {

using types::SdkError;

constexpr std::string_view quota_list = "/XBIFSINSS/XBIFSINSS/0/XPIGAUGES/XPIGAUGES";

// Margin and short-sale quotas are the records whose `ggno` is the integer 3.
bool is_margin_short(json::Node element) {
    const auto ggno = element.find("ggno");
    // Only an unsigned JSON integer counts. A string "3", or a record with no ggno, makes the
    // record a day-trade one.
    return ggno && ggno->kind() == json::Node::Kind::Unsigned && ggno->unsigned_value() == 3;
}

bool is_day_trade(json::Node element) { return !is_margin_short(element); }

template <class Q, class Keep>
Result<std::vector<Q>> read_quotas(json::Node body, Keep keep) {
    auto records = read_elements_at(body, quota_list, SdkError::Kind::OtherError, &read_record<Q>, keep);
    if (records && records->empty()) return std::unexpected(SdkError(SdkError::Kind::EmptyDataError));
    return records;
}

}  // namespace

Result<MarginShortQuota> MarginShortQuota::from_reply(const json::Document& body) {
    auto records = read_quotas<MarginShortQuota>(body, &is_margin_short);
    if (!records) return std::unexpected(std::move(records.error()));
    return std::move(records->front());
}

Result<DayTradeStockInfo> DayTradeStockInfo::from_reply(const json::Document& body) {
    auto records = read_quotas<DayTradeStockInfo>(body, &is_day_trade);
    if (!records) return std::unexpected(std::move(records.error()));
    auto& out = records->front();
    // Only absent numbers are filled from the second record. For example, a first record with gglo
    // 5 and a second with ggso 7 and gglo 9 give 7 and 5. A third record is never consulted.
    if (records->size() >= 2) {
        const auto& second = (*records)[1];
        if (!out.daytrade_orig_quota) out.daytrade_orig_quota = second.daytrade_orig_quota;
        if (!out.daytrade_tradable_quota) out.daytrade_tradable_quota = second.daytrade_tradable_quota;
        if (!out.precollect_single) out.precollect_single = second.precollect_single;
        if (!out.precollect_accumulate) out.precollect_accumulate = second.precollect_accumulate;
        if (!out.status) out.status = second.status;
    }
    return std::move(out);
}

}  // namespace sdk_core::tavik::models::stock::quota

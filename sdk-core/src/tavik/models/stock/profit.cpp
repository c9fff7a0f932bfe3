/*
 * Reads the unrealized and realized profit-and-loss lists out of a reply value and turns each wire
 * record into its public record, field by field. RealizedSummary::list_from_reply builds on
 * Realized::list_from_reply. It groups the realized records by stock, side and order type and
 * keeps running sums in one Group per key. Only at the end does it turn each group's summed value
 * into an average price. Errors from reading the list pass through unchanged, so a summary fails
 * exactly where the realized list fails.
 */
#include "tavik/models/stock/profit.hpp"

#include <cstddef>
#include <map>
#include <tuple>
#include <utility>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::profit {
namespace {

using types::SdkError;

// One group of the summary while its records are added up.
struct Group {
    RealizedSummary summary;
    double value = 0;  // sum of quantity × price
};

// Turns the groups into summaries: the average price is the summed value over the summed
// quantity, and 0 where the quantities sum to 0 (no NaN or infinity reaches the caller).
std::vector<RealizedSummary> realized_summary_collect(std::vector<Group> groups) {
    std::vector<RealizedSummary> out;
    out.reserve(groups.size());
    for (auto& g : groups) {
        const auto qty = g.summary.filled_qty;
        // Example: 1000 at 500.0 and 2000 at 530.0 give a value of 1,560,000 over a quantity of
        // 3000, an average of 520.0. Quantities of 1000 and −1000 sum to 0 while the value is
        // 100,000, which would divide to infinity without this check.
        g.summary.filled_avg_price = qty == 0 ? 0.0 : g.value / static_cast<double>(qty);
        out.push_back(std::move(g.summary));
    }
    return out;
}

}  // namespace

UnrealizedData UnrealizedData::from_inner(Unrealized inner) {
    return UnrealizedData{
        .date = std::move(inner.date),
        .branch_no = std::move(inner.comp),
        .account = std::move(inner.sett),
        .stock_no = std::move(inner.symb),
        .buy_sell = inner.losh,
        .order_type = inner.astr,
        .cost_price = inner.aspr,
        .tradable_qty = inner.asvs,
        .today_qty = inner.assh,
        .unrealized_profit = inner.jodo30060,
        .unrealized_loss = inner.joco30060,
    };
}

// Only element 0 of `XBBASLDRS` is read; any later elements are ignored.
Result<std::vector<UnrealizedData>> UnrealizedData::list_from_reply(std::optional<json::Value> block) {
    return read_elements_at(as_document(block), "/XBBASLDRS/0/XBBASSETS/XBBASSETS",
                            SdkError::Kind::ResponseParseError, &read_converted<Unrealized, &UnrealizedData::from_inner>);
}

Realized Realized::from_inner(RealizedInner inner) {
    Realized out{
        .date = std::move(inner.date),
        .branch_no = std::move(inner.comp),
        .account = std::move(inner.sett),
        .stock_no = std::move(inner.symb),
        .buy_sell = inner.losh,
        .filled_qty = inner.opsh,
        .filled_price = inner.oppr,
        .order_type = inner.astr,
    };
    // With an empty `details`, front() would be undefined, so this guard leaves both fields at
    // their 0 defaults.
    if (!inner.details.empty()) {
        out.realized_profit = inner.details.front().jodo10060.value_or(0);
        out.realized_loss = inner.details.front().joco10060.value_or(0);
    }
    return out;
}

Result<std::vector<Realized>> Realized::list_from_reply(std::optional<json::Value> block) {
    return read_elements_at(as_document(block), "/XBBOPACCS/0/XBBOPRNSS/XBBOPRNSS",
                            SdkError::Kind::ResponseParseError, &read_converted<RealizedInner, &Realized::from_inner>);
}

Result<std::vector<RealizedSummary>> RealizedSummary::list_from_reply(std::optional<json::Value> block,
                                                                      std::string start_date, std::string end_date) {
    auto records = Realized::list_from_reply(std::move(block));
    if (!records) return std::unexpected(std::move(records.error()));

    std::vector<Group> groups;
    // The keys hold views of stock_no inside `records`. That vector stays alive and unchanged
    // until the function returns, so the views never dangle. The mapped value is the group's
    // position in `groups`.
    std::map<std::tuple<std::string_view, constants::BSAction, constants::OrderType>, std::size_t> index;
    for (const auto& r : *records) {
        // A new key gets the next position, groups.size(), and `created` is true; a repeated key
        // keeps its stored position and `created` is false.
        const auto [at, created] = index.try_emplace({r.stock_no, r.buy_sell, r.order_type}, groups.size());
        if (created) {
            groups.push_back(Group{.summary = RealizedSummary{.start_date = start_date,
                                                              .end_date = end_date,
                                                              .branch_no = r.branch_no,
                                                              .account = r.account,
                                                              .stock_no = r.stock_no,
                                                              .buy_sell = r.buy_sell,
                                                              .order_type = r.order_type}});
        }
        auto& g = groups[at->second];
        g.summary.filled_qty = wrapping_add(g.summary.filled_qty, r.filled_qty);
        // A negative quantity subtracts from the value just as it does from the quantity.
        g.value += static_cast<double>(r.filled_qty) * r.filled_price;
        // Both operands widen to 64 bits before the subtraction, so a single record's difference
        // never overflows: profit 2147483647 and loss −2147483648 give 4294967295.
        g.summary.realized_profit_and_loss =
            wrapping_add(g.summary.realized_profit_and_loss,
                         static_cast<std::int64_t>(r.realized_profit) - static_cast<std::int64_t>(r.realized_loss));
    }
    return realized_summary_collect(std::move(groups));
}

}  // namespace sdk_core::tavik::models::stock::profit

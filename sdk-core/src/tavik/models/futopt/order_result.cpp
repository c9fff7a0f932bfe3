/*
 * Turns the wire records of futures/options order notices into the public records. from_value
 * reads FutOptOrderResultHidden, whose `XBFTXSTTS` field is read through
 * futopt_order_details_or_none. from_hidden then moves the fields across; derives the market type
 * from domn, lino and sess; settles status, last time and error message; and converts each history
 * entry with FutOptOrderDetail::from_hidden. Only the reading step can fail. Conversion always
 * yields a record, logging an Info line for each unknown market combination.
 */
#include "tavik/models/futopt/order_result.hpp"

#include <utility>

#include "logging/log.hpp"

namespace sdk_core::tavik::models::futopt::order_result {
namespace {

using constants::FutOptMarketType;

// An amount over a number of lots; no lots known counts as one, zero lots give 0 (never inf or NaN).
double per_lot(double amount, std::optional<std::int64_t> lots) {
    // For example, 1000 over 4 lots gives 250, and 1000 with unknown lots stays 1000.
    if (!lots) return amount;
    if (*lots == 0) return 0.0;
    return amount / static_cast<double>(*lots);
}

FutOptMarketType derive_market_type(std::int32_t domn, std::int32_t lino, std::optional<std::int32_t> sess) {
    const std::int32_t s = sess.value_or(0);
    const auto unsupported = [&] {
        SDK_LOG_INFO(log_target, "unsupported FutOptMarketType. domn={}, lino={}, sess={}", domn, lino, s);
        return FutOptMarketType::UnSupported;
    };
    const auto undefined = [&] {
        SDK_LOG_INFO(log_target, "undefined FutOptMarketType. domn={}, lino={}, sess={}", domn, lino, s);
        return FutOptMarketType::UnDefined;
    };
    // These sessions win over everything: they give UnSupported even when domn is 2 and the line
    // is known.
    if (s == 50 || s == 60 || s == 61 || s == 62) return unsupported();
    // Any domain other than 2 is UnDefined, whatever the line.
    if (domn != 2) return undefined();
    switch (lino) {
        case 1: return FutOptMarketType::Future;
        case 2: return FutOptMarketType::Option;
        case 31: return FutOptMarketType::FutureNight;
        case 32: return FutOptMarketType::OptionNight;
        case 11:
        case 12: return unsupported();
        default: return undefined();
    }
}

// An absent check code never matches; only the exact text "9090" does.
bool is_price_stabilisation(const std::optional<std::string>& ttck) { return ttck == price_stabilisation_code; }

}  // namespace

std::optional<std::vector<FutOptOrderDetailHidden>> futopt_order_details_or_none(json::Node value) {
    if (value.is_null()) return std::nullopt;  // no history, nothing dropped
    auto wrapper = deserialize<Wrapper>(value);
    // A history that cannot be read drops only the history; the order itself is still read.
    if (!wrapper) {
        SDK_LOG_WARN(log_target, "order change history left out, not read: {}", wrapper.error().message());
        return std::nullopt;
    }
    return std::move(wrapper->list);
}

FutOptOrderDetail FutOptOrderDetail::from_hidden(FutOptOrderDetailHidden&& hidden) {
    FutOptOrderDetail out;
    out.function_type = hidden.tttp;
    out.modified_time = std::move(hidden.tttm);
    out.before_lot = hidden.ttov;
    out.after_lot = hidden.ttva;
    // With code 50, ttor and ttra are totals. For example, ttra 1000 with ttva 4 gives an after
    // price of 250 and a filled_money of 1000. With other codes the prices are copied and
    // filled_money stays absent.
    if (hidden.tttp == 50) {
        if (hidden.ttor) out.before_price = per_lot(*hidden.ttor, hidden.ttov);
        if (hidden.ttra) out.after_price = per_lot(*hidden.ttra, hidden.ttva);
        out.filled_money = hidden.ttra;
    } else {
        out.before_price = hidden.ttor;
        out.after_price = hidden.ttra;
    }
    // The price-stabilisation check code replaces any error message with the fixed text.
    if (is_price_stabilisation(hidden.ttck)) out.error_message = std::string(price_stabilisation_text);
    return out;
}

FutOptOrderResult FutOptOrderResult::from_hidden(FutOptOrderResultHidden&& h) {
    FutOptOrderResult out;
    // May log an Info line; never fails.
    out.market_type = derive_market_type(h.domn, h.lino, h.sess);
    out.function_type = h.oxtp;
    out.date = std::move(h.date);
    out.seq_no = std::move(h.txse);
    out.branch_no = std::move(h.comp);
    out.account = std::move(h.sett);
    out.order_no = std::move(h.comm);
    out.asset_type = h.asty;
    out.market = std::move(h.mark);
    out.symbol = std::move(h.symb);
    out.unit = h.txun;
    out.currency = std::move(h.curr);
    out.expiry_date = std::move(h.exdt);
    out.strike_price = h.stpr;
    out.call_put = h.capu;
    out.buy_sell = h.losh;
    out.symbol_leg2 = std::move(h.sesy);
    out.expiry_date_leg2 = std::move(h.seed);
    out.strike_price_leg2 = h.sesp;
    out.call_put_leg2 = h.secp;
    out.buy_sell_leg2 = h.sels;
    out.price_type = h.txpt;
    out.price = h.txpr;
    out.after_price = h.txvp;
    out.lot = h.txsh;
    out.after_lot = h.txvs;
    out.time_in_force = h.txcn;
    out.order_type = h.txtr;
    // A status whose last digit is 4 is reported as 4 (the remainder keeps the sign, so -14 stays).
    if (h.ttst) {
        // Trace: 24 and 14 become 4 and 3 stays 3, while -14 gives -4 as its remainder and so
        // stays -14.
        out.status = *h.ttst % 10 == 4 ? 4 : *h.ttst;
    } else {
        out.status = h.txst;
    }
    // True only when txst is present and 0; an absent txst compares unequal to 0.
    out.is_pre_order = h.txst == 0;
    out.after_price_type = h.ttpt;
    out.filled_lot = h.txex;
    out.filled_money = h.txem;
    out.before_lot = h.ttov;
    out.before_price = h.ttor;
    out.user_def = std::move(h.clor);
    // tttm is preferred and txtm used next; with neither, last_time stays empty.
    if (h.tttm) {
        out.last_time = std::move(*h.tttm);
    } else if (h.txtm) {
        out.last_time = std::move(*h.txtm);
    }
    // An absent history stays absent, while an empty list becomes an empty list of details.
    if (h.details) {
        out.details.emplace();
        out.details->reserve(h.details->size());
        for (auto& d : *h.details) out.details->push_back(FutOptOrderDetail::from_hidden(std::move(d)));
    }
    // txec is preferred over ttec, and the price-stabilisation code then overrides both.
    out.error_message = h.txec ? std::move(h.txec) : std::move(h.ttec);
    if (is_price_stabilisation(h.ttck)) out.error_message = std::string(price_stabilisation_text);
    return out;
}

Result<FutOptOrderResult> FutOptOrderResult::from_value(json::Node node) {
    auto hidden = deserialize<FutOptOrderResultHidden>(node);
    // The reading error is passed on unchanged.
    if (!hidden) return std::unexpected(std::move(hidden.error()));
    return from_hidden(std::move(*hidden));
}

}  // namespace sdk_core::tavik::models::futopt::order_result

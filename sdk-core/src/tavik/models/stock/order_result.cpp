/*
 * Turns the gateway's wire order records into the public OrderResult and OrderDetail records, and
 * reads them out of reply bodies. from_reply and list_from_reply select a path in the body and
 * hand the node to from_value or read_list. Those readers deserialize OrderResultHidden and pass
 * it to from_hidden. Reading failures are wrapped as ResponseParseError, and an absent target
 * becomes EmptyTargetResponseError. from_hidden picks between paired wire fields, gets the market
 * type from market_type_of and converts each change entry with OrderDetail::from_hidden.
 * market_type_of logs one Info line whenever its classification reaches an unsupported or
 * undefined case.
 */
#include "tavik/models/stock/order_result.hpp"

#include <utility>

#include "logging/log.hpp"
#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::order_result {
namespace {

using constants::MarketType;

// An amount per unit; an absent quantity divides by 1 and a zero quantity gives 0.
std::optional<double> per_unit(std::optional<double> amount, std::optional<std::int64_t> quantity) {
    // An absent amount stays absent whatever the quantity, so a missing price never turns into 0.
    if (!amount) return std::nullopt;
    if (!quantity) return *amount;
    // Checked before dividing: 100.0 over a quantity of 0 would otherwise give infinity.
    if (*quantity == 0) return 0.0;
    return *amount / static_cast<double>(*quantity);
}

}  // namespace

MarketType market_type_of(std::int32_t domn, std::optional<std::int32_t> lino, std::optional<std::int32_t> sess,
                          const std::optional<std::string>& mark) {
    // An absent line or period counts as 0, both for the classification and in the logged text.
    // The final check still turns any absent input into UnSupported.
    const std::int32_t line = lino.value_or(0);
    const std::int32_t period = sess.value_or(0);
    // Each helper logs at the moment it is called. A result that is later replaced is therefore
    // still logged: domn 1, lino 25, sess 0, mark TAIEMG logs "undefined" yet returns Emg.
    auto unsupported = [&] {
        SDK_LOG_INFO(log_target, "unsupported MarketType. domn={}, lino={}, sess={}", domn, line, period);
        return MarketType::UnSupported;
    };
    auto undefined = [&] {
        SDK_LOG_INFO(log_target, "undefined MarketType. domn={}, lino={}, sess={}", domn, line, period);
        return MarketType::UnDefined;
    };
    auto by_line = [&] {
        if (period == 0 && line == 0) return MarketType::Common;
        if (period == 0 && line == 30) return MarketType::Fixing;
        if (period == 0 && line == 20) return MarketType::IntradayOdd;
        if (period == 1 && line == 20) return MarketType::Odd;
        switch (line) {
            case 10:
            case 40:
            case 50:
            case 60:
            case 70:
            case 80: return unsupported();
            default: return undefined();
        }
    };

    MarketType result{};
    // These periods take priority over every domain and line, so domn 3, lino 0, sess 61 is
    // UnSupported rather than undefined.
    if (period == 50 || period == 60 || period == 61 || period == 62) {
        result = unsupported();
    } else if (domn != 1) {
        result = domn == 2 && (line == 11 || line == 12) ? unsupported() : undefined();
    } else {
        result = by_line();
    }
    if (mark == "TAIEMG") result = line == 20 ? MarketType::EmgOdd : MarketType::Emg;
    // This runs last, so a missing line or period always yields UnSupported, even over the TAIEMG
    // result. No line is logged for this override itself.
    if (!lino || !sess) result = MarketType::UnSupported;
    return result;
}

OrderDetail OrderDetail::from_hidden(const OrderDetailHidden& hidden) {
    // filled_money starts absent and is set only for kind 50.
    OrderDetail out{hidden.tttp, hidden.tttm, hidden.ttov, hidden.ttva, hidden.ttor, hidden.ttra, std::nullopt};
    // An absent kind compares unequal to 50 and keeps the raw values. Example: ttor 100 with ttov
    // 4 gives before_price 25.
    if (hidden.tttp == 50) {
        out.before_price = per_unit(hidden.ttor, hidden.ttov);
        out.after_price = per_unit(hidden.ttra, hidden.ttva);
        out.filled_money = hidden.ttra;
    }
    return out;
}

OrderResult OrderResult::from_hidden(OrderResultHidden&& h) {
    OrderResult out;
    // Must run before mark is moved into market below, or market_type_of would read a moved-from
    // string.
    out.market_type = market_type_of(h.domn, h.lino, h.sess, h.mark);
    out.function_type = h.oxtp;
    out.date = std::move(h.date);
    out.seq_no = std::move(h.txse);
    out.branch_no = std::move(h.comp);
    out.account = std::move(h.sett);
    out.order_no = std::move(h.comm);
    out.asset_type = h.asty;
    out.market = std::move(h.mark);
    out.stock_no = std::move(h.symb);
    out.buy_sell = h.losh;
    out.price_type = h.txpt;
    out.price = h.txpr;
    out.quantity = h.txsh;
    out.time_in_force = h.txcn;
    out.order_type = h.txtr;
    // Only an explicit txst of 0 marks a pre-order; ttst never affects this flag.
    out.is_pre_order = h.txst == 0;
    // Every status ending in 4 (14, 24, 104) is 4; the remainder keeps the sign of the status.
    out.status = h.ttst ? std::optional(*h.ttst % 10 == 4 ? 4 : *h.ttst) : h.txst;
    out.after_price_type = h.ttpt;
    out.after_price = h.txvp;
    out.unit = h.txun;
    out.after_qty = h.txvs;
    out.filled_qty = h.txex;
    out.filled_money = h.txem;
    out.before_qty = h.ttov;
    out.before_price = h.ttor;
    out.user_def = std::move(h.clor);
    // tttm is preferred over txtm; with neither present, last_time stays the empty string.
    if (h.tttm) {
        out.last_time = std::move(*h.tttm);
    } else if (h.txtm) {
        out.last_time = std::move(*h.txtm);
    }
    if (h.details) {
        out.details.emplace();
        out.details->reserve(h.details->size());
        // Each entry goes through the kind-50 conversion. An absent history stays absent, while an
        // empty one becomes an empty vector.
        for (const auto& d : *h.details) out.details->push_back(OrderDetail::from_hidden(d));
    }
    // txec wins whenever it is present, even as an empty string. Otherwise ttec is used, which may
    // itself be absent.
    out.error_message = h.txec ? std::move(h.txec) : std::move(h.ttec);
    return out;
}

Result<OrderResult> OrderResult::from_value(json::Node node) {
    auto hidden = deserialize<OrderResultHidden>(node);
    // The reading error is passed on as it is; only the reply readers wrap it.
    if (!hidden) return std::unexpected(std::move(hidden.error()));
    return from_hidden(std::move(*hidden));
}

Result<std::vector<OrderResult>> OrderResult::read_list(json::Node node) {
    return models::read_list<OrderResultHidden>(node, [](OrderResultHidden&& h) {
        return from_hidden(std::move(h));
    });
}

Result<OrderResult> OrderResult::from_reply(const json::Document& body) {
    auto node = select(body, "/XBFTXORD");
    // The path lookup itself failed, as with a body that is an array rather than an object.
    if (!node) return std::unexpected(parse_failure(types::SdkError::Kind::ResponseParseError, node.error()));
    // Nothing at the path is reported as no data rather than as a parse failure.
    if (!*node) return std::unexpected(types::SdkError(types::SdkError::Kind::EmptyTargetResponseError));
    auto order = from_value(**node);
    if (!order) return std::unexpected(parse_failure(types::SdkError::Kind::ResponseParseError, order.error()));
    return order;
}

Result<std::vector<OrderResult>> OrderResult::list_from_reply(const json::Document& body) {
    auto node = select(body, "/XBFTXORDS/XBFTXORDS");
    if (!node) return std::unexpected(parse_failure(types::SdkError::Kind::ResponseParseError, node.error()));
    // An outer key without the inner list counts as absent here too.
    if (!*node) return std::unexpected(types::SdkError(types::SdkError::Kind::EmptyTargetResponseError));
    auto orders = read_list(**node);
    if (!orders) return std::unexpected(parse_failure(types::SdkError::Kind::ResponseParseError, orders.error()));
    return orders;
}

}  // namespace sdk_core::tavik::models::stock::order_result

/*
 * Local checks of stock orders and order changes, the cut of the custom field, the builders of
 * cancel and change records, and the single-order operations of the SDK. Each check returns the
 * first broken rule as an OrderCheckError and runs no I/O. Each operation checks the login first,
 * then the record, and only then builds the stock common part and sends through `send_order`. So a
 * refused record returns before anything is sent and before any event is emitted. For a new order,
 * the custom field is cut after the check and just before sending.
 */
#include "tavik/tavik_sdk/stock/order.hpp"

#include <utility>

#include "logging/log.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"
#include "text/utf8.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

namespace {

using constants::MarketType;
using constants::PriceType;
using types::OrderCheckError;
using Kind = OrderCheckError::Kind;

// The three forms match what each kind reports: nothing, the offending quantity, or a text such as
// the field name or the price.
std::unexpected<OrderCheckError> refuse(Kind kind) { return std::unexpected(OrderCheckError{kind}); }
std::unexpected<OrderCheckError> refuse(Kind kind, std::int64_t value) {
    return std::unexpected(OrderCheckError{kind, {}, value});
}
std::unexpected<OrderCheckError> refuse(Kind kind, std::string text) {
    return std::unexpected(OrderCheckError{kind, std::move(text)});
}

// Works for any enumeration with both UnSupported and UnDefined members; both count as a value the
// caller has not set to something real.
template <class E>
bool is_placeholder(E value) {
    return value == E::UnSupported || value == E::UnDefined;
}

bool is_odd_lot(MarketType market) {
    return market == MarketType::Odd || market == MarketType::IntradayOdd || market == MarketType::EmgOdd;
}

constexpr std::int64_t kBoardLot = 1000;
constexpr std::int64_t kMaxOddLot = 999;
// The largest whole-lot quantity accepted: 499 lots of 1000.
constexpr std::int64_t kMaxBoardLotQuantity = 499000;

// Order decides the error shown. A quantity below 1 is refused for every market, before the market
// is even checked. Odd-lot markets then only cap the quantity at 999. Other markets refuse a
// placeholder, then a non-multiple of 1000, then anything above 499000. Examples in the common
// market: 1500 gives QuantityUnitError 1500 and 500000 gives QuantityExceedMax. In the odd market,
// 1000 gives OddQuantityGreaterThan999Error.
CheckResult check_quantity(MarketType market, std::int64_t quantity) {
    if (quantity < 1) return refuse(Kind::QuantityLessThan1Error, quantity);
    if (is_odd_lot(market)) {
        if (quantity > kMaxOddLot) return refuse(Kind::OddQuantityGreaterThan999Error, quantity);
        return {};
    }
    if (is_placeholder(market)) return refuse(Kind::UnsupportedUndefinedError);
    if (quantity % kBoardLot != 0) return refuse(Kind::QuantityUnitError, quantity);
    if (quantity > kMaxBoardLotQuantity) return refuse(Kind::QuantityExceedMax, quantity);
    return {};
}

// A limit order needs a price, and the price text is checked. Any other non-placeholder type must
// carry no price, so a market order with "100" gets HavePriceError.
CheckResult check_price(PriceType price_type, const std::optional<std::string>& price) {
    if (price_type == PriceType::Limit) {
        if (!price) return refuse(Kind::NoPriceError);
        return check_price_text(*price);
    }
    if (is_placeholder(price_type)) return refuse(Kind::UnsupportedUndefinedError);
    if (price) return refuse(Kind::HavePriceError);
    return {};
}

}  // namespace

// The caller's `symbol` becomes the record's stock number; the strings are moved, so `order` is
// left spent.
models::stock::Order to_order_record(CallerOrder order) {
    return models::stock::Order::make(order.buy_sell, std::move(order.symbol), std::move(order.price), order.quantity,
                                      order.market_type, order.price_type, order.time_in_force, order.order_type,
                                      std::move(order.user_def));
}

// A single pass over the text: any character other than a digit or a point refuses at once with
// the whole text. After the pass, "" and "." fail for having no digit and "1.2.3" fails for having
// two points. Signs and exponents are refused, and there is no limit on leading zeros or decimal
// places.
CheckResult check_price_text(std::string_view price) {
    std::size_t digits = 0;
    std::size_t points = 0;
    for (const char c : price) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return refuse(Kind::PriceFormatError, std::string(price));
        }
    }
    if (digits == 0 || points > 1) return refuse(Kind::PriceFormatError, std::string(price));
    return {};
}

// The check order sets which error the caller sees: an empty symbol first, then the quantity, the
// price, and only last the buy/sell, time-in-force and order-type placeholders.
CheckResult check_order(const models::stock::Order& order) {
    if (order.stock_no.empty()) return refuse(Kind::FieldEmptyError, std::string("stock_no"));
    if (auto ok = check_quantity(order.market_type, order.quantity); !ok) return ok;
    if (auto ok = check_price(order.price_type, order.price); !ok) return ok;
    if (is_placeholder(order.buy_sell) || is_placeholder(order.time_in_force) || is_placeholder(order.order_type)) {
        return refuse(Kind::UnsupportedUndefinedError);
    }
    return {};
}

// Without a new price: a new type is required, a limit type is refused for lacking a price, a
// market type is refused, and any other real type passes. With a new price: no new type passes at
// once, and any new type must be limit. The order's current type must not be market, and then the
// price text is checked.
CheckResult check_modify_price(const models::stock::ModifyPrice& record) {
    const auto& type = record.new_price_type;
    if (!record.new_price) {
        if (!type) return refuse(Kind::ModifyPriceParamError);
        if (is_placeholder(*type)) return refuse(Kind::UnsupportedUndefinedError);
        if (*type == PriceType::Limit) return refuse(Kind::NoPriceError);
        if (*type == PriceType::Market) return refuse(Kind::ModifyPricePriceFlagOtherChangeToMarketError);
        return {};
    }
    if (!type) return {};
    if (is_placeholder(*type)) return refuse(Kind::UnsupportedUndefinedError);
    if (*type != PriceType::Limit) return refuse(Kind::HavePriceError);
    if (record.price_type == PriceType::Market) return refuse(Kind::ModifyPricePriceFlagMarketChangeToOtherError);
    return check_price_text(*record.new_price);
}

// Unlike new orders there is no lower bound here. Odd-lot markets are only capped at 999. In the
// emerging market a quantity under 1000 or a whole number of lots passes, so 500 and 3000 pass but
// 1500 is refused. Every other market needs whole lots.
CheckResult check_modify_quantity(const models::stock::ModifyQuantity& record) {
    const auto quantity = record.new_quantity;
    if (is_odd_lot(record.market_type)) {
        if (quantity > kMaxOddLot) return refuse(Kind::OddQuantityGreaterThan999Error, quantity);
        return {};
    }
    if (record.market_type == MarketType::Emg) {
        if (quantity < kBoardLot || quantity % kBoardLot == 0) return {};
        return refuse(Kind::OddQuantityGreaterThan999Error, quantity);
    }
    if (quantity % kBoardLot != 0) return refuse(Kind::QuantityUnitError, quantity);
    return {};
}

// 100 entries pass and 101 are refused.
CheckResult check_batch_length(std::size_t entries) {
    if (entries > kMaxBatchEntries) return refuse(Kind::BatchOrderLengthTooLong);
    return {};
}

// Advances one whole character at a time and stops at a sequence length of zero or less, or when
// the next character would pass `max_bytes`. Example with a limit of 10: "0123456789ABCDE" gives
// "0123456789". A three-byte character starting at byte 9 is dropped whole, leaving 9 bytes. The
// view points into `text`, so it must not outlive it.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
    std::size_t end = 0;
    while (end < text.size()) {
        const int length = text::sequence_at(text, end);
        if (length <= 0 || end + static_cast<std::size_t>(length) > max_bytes) break;
        end += static_cast<std::size_t>(length);
    }
    return text.substr(0, end);
}

// An absent field, or one of 10 bytes or fewer, is left untouched. The event is sent before the
// field is replaced, so it carries the full text. A failed send is only logged, and the cut still
// happens.
void apply_user_def_rule(models::stock::Order& order, EventSender& events, const char* target) {
    if (!order.user_def || order.user_def->size() <= kMaxUserDefBytes) return;
    if (!events.send(TransportEvent::user_def_too_long(*order.user_def))) {
        SDK_LOG_ERROR(target, "send event error");
    }
    order.user_def = std::string(utf8_prefix(*order.user_def, kMaxUserDefBytes));
}

// The fields are written in a fixed order, each followed by ", " and the last by " }", with each
// value formatted by `append_debug`.
std::string debug_text(const models::stock::order_result::OrderResult& order) {
    using models::request_detail::append_debug;
    std::string out = "OrderResult { ";
    const auto item = [&out](std::string_view name, const auto& value, bool last = false) {
        out.append(name).append(": ");
        append_debug(out, value);
        out.append(last ? " }" : ", ");
    };
    item("function_type", order.function_type);
    item("date", order.date);
    item("seq_no", order.seq_no);
    item("branch_no", order.branch_no);
    item("account", order.account);
    item("order_no", order.order_no);
    item("market_type", order.market_type);
    item("stock_no", order.stock_no);
    item("buy_sell", order.buy_sell);
    item("price_type", order.price_type);
    item("quantity", order.quantity);
    item("status", order.status, true);
    return out;
}

namespace {

// An order result without a stock number cannot be cancelled or changed, so all three record
// builders refuse it with CanNotModifyError.
Result<std::string> symbol_of(const models::stock::order_result::OrderResult& order) {
    if (!order.stock_no) return std::unexpected(types::SdkError(types::SdkError::Kind::CanNotModifyError));
    return *order.stock_no;
}

}  // namespace

// A missing order number is sent as an empty string, not refused.
Result<models::stock::CancelOrderRecord> make_cancel_record(const models::stock::order_result::OrderResult& order) {
    auto symbol = symbol_of(order);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    return models::stock::CancelOrderRecord::make(order.seq_no, order.order_no.value_or(""), order.date,
                                                  std::move(*symbol));
}

Result<models::stock::ModifyPrice> make_modify_price_record(const models::stock::order_result::OrderResult& order,
                                                            std::optional<std::string> new_price,
                                                            std::optional<constants::PriceType> new_price_type) {
    auto symbol = symbol_of(order);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    // The order's current price type is copied into the record, so that check_modify_price can
    // refuse a change away from a market order.
    if (!order.price_type) return std::unexpected(types::SdkError(types::SdkError::Kind::CanNotModifyError));
    return models::stock::ModifyPrice::make(order.seq_no, order.order_no.value_or(""), order.date,
                                            std::move(*symbol), *order.price_type, std::move(new_price),
                                            new_price_type);
}

Result<models::stock::ModifyQuantity> make_modify_quantity_record(
    const models::stock::order_result::OrderResult& order, std::int64_t new_quantity) {
    auto symbol = symbol_of(order);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    return models::stock::ModifyQuantity::make(order.seq_no, order.order_no.value_or(""), order.date,
                                               order.market_type, std::move(*symbol), new_quantity);
}

}  // namespace sdk_core::tavik::tavik_sdk::stock

// The single-order operations of the SDK object.
namespace sdk_core::tavik::tavik_sdk {

namespace {

using models::stock::Command;
using models::stock::StockCommon;

const char* bool_text(bool value) { return value ? "true" : "false"; }

// The stock common part of one order request: asynchronous when asked, with the change's code.
StockCommon order_common(StockCommon common, bool is_async,
                         std::optional<constants::FunctionType> oxtp = std::nullopt) {
    // The flag becomes 2 only for asynchronous requests; otherwise the value from stock_common is
    // kept. The change code is set only when given, so place and cancel keep stock_common's code.
    if (is_async) common.async_flag = 2;
    if (oxtp) common.oxtp = oxtp;
    return common;
}

}  // namespace

// `order` is a copy, so the custom-field cut changes only what is sent, never the caller's order.
// The check runs before the cut, so a refused order emits no event and is judged with its full
// custom field.
Result<TavikSdk::Sent<models::stock::Order>> TavikSdk::place_order(Account account, models::stock::Order order,
                                                                  bool is_async) {
    SDK_LOG_INFO(kClientTarget, "[place_order] account={},order={}, is_async={}", account.debug_text(),
                 models::debug_text(order), bool_text(is_async));
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    if (auto checked = stock::check_order(order); !checked) return std::unexpected(stock::check_error(checked.error()));
    auto common = order_common(stock_common(), is_async);
    stock::apply_user_def_rule(order, events_, stock::kOrderTarget);
    return send_order(methods::kPlaceOrder, command(account, std::move(order), std::move(common)));
}

// A cancel has no local check beyond what make_cancel_record needs, the stock number.
Result<TavikSdk::Sent<models::stock::CancelOrderRecord>> TavikSdk::cancel_order(Account account,
                                                                                const OrderResult& order,
                                                                                bool is_async) {
    SDK_LOG_INFO(kClientTarget, "[cancel_order] order={}, is_async={}", stock::debug_text(order),
                 bool_text(is_async));
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    auto common = order_common(stock_common(), is_async);
    auto record = stock::make_cancel_record(order);
    if (!record) return std::unexpected(std::move(record.error()));
    return send_order(methods::kCancelOrder, command(account, std::move(*record), std::move(common)));
}

Result<TavikSdk::Sent<models::stock::ModifyPrice>> TavikSdk::modify_price(Account account,
                                                                          const models::stock::ModifyPrice& record,
                                                                          bool is_async) {
    SDK_LOG_INFO(kClientTarget, "[modify_price] order={},is_async={}", models::debug_text(record),
                 bool_text(is_async));
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    if (auto checked = stock::check_modify_price(record); !checked) {
        return std::unexpected(stock::check_error(checked.error()));
    }
    // The request is marked as a price change through the function code.
    auto common = order_common(stock_common(), is_async, constants::FunctionType::ModifyPrice);
    return send_order(methods::kModifyPrice, command(account, record, std::move(common)));
}

Result<TavikSdk::Sent<models::stock::ModifyQuantity>> TavikSdk::modify_quantity(
    Account account, const models::stock::ModifyQuantity& record, bool is_async) {
    SDK_LOG_INFO(kClientTarget, "[modify_quantity] order={}, is_async={}", models::debug_text(record),
                 bool_text(is_async));
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    if (auto checked = stock::check_modify_quantity(record); !checked) {
        return std::unexpected(stock::check_error(checked.error()));
    }
    // The request is marked as a quantity change; `record` is sent as given, so the caller must
    // have built it, for example with make_modify_quantity_record.
    auto common = order_common(stock_common(), is_async, constants::FunctionType::ModifyQuantity);
    return send_order(methods::kModifyQuantity, command(account, record, std::move(common)));
}

}  // namespace sdk_core::tavik::tavik_sdk

// Local checks of stock orders and order changes, the custom-field cut, and the builders of
// the change and cancel records from an order as the gateway reported it. Every check is a
// pure function that stops at the first broken rule; a refused order is never sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "tavik/constants.hpp"
#include "tavik/models/stock/order_request.hpp"
#include "tavik/models/stock/order_result.hpp"
#include "tavik/transport_event.hpp"
#include "tavik/types/errors.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

inline constexpr const char* kOrderTarget = "sdk_core::tavik::tavik_sdk::stock::order";
inline constexpr const char* kBatchTarget = "sdk_core::tavik::tavik_sdk::stock::batch";

// The most entries one batch request may carry.
inline constexpr std::size_t kMaxBatchEntries = 100;

// The longest custom field the gateway takes, in bytes.
inline constexpr std::size_t kMaxUserDefBytes = 10;

// The order as the caller builds it; `symbol` becomes the record's `stock_no`.
struct CallerOrder {
    constants::BSAction buy_sell = constants::BSAction::Buy;
    std::string symbol{};
    std::int64_t quantity = 0;
    constants::MarketType market_type = constants::MarketType::Common;
    constants::PriceType price_type = constants::PriceType::Limit;
    constants::TimeInForce time_in_force = constants::TimeInForce::ROD;
    constants::OrderType order_type = constants::OrderType::Stock;
    std::optional<std::string> price{};
    std::optional<std::string> user_def{};
};

// The stock order record of a caller's order (function code, trading-period code from the market).
[[nodiscard]] models::stock::Order to_order_record(CallerOrder order);

using CheckResult = std::expected<void, types::OrderCheckError>;

// A refused check as the error an order operation returns.
[[nodiscard]] inline Error check_error(types::OrderCheckError e) { return types::SdkError(std::move(e)); }

// A price is ASCII digits with at most one point and at least one digit ("15.50", "1.", ".5").
[[nodiscard]] CheckResult check_price_text(std::string_view price);

// A new order: symbol, quantity by market, price by price type, then the enumerations.
[[nodiscard]] CheckResult check_order(const models::stock::Order& order);

// A price change, judged against the order's current price type.
[[nodiscard]] CheckResult check_modify_price(const models::stock::ModifyPrice& record);

// A quantity change by the order's market. No lower or upper bound: the gateway decides.
[[nodiscard]] CheckResult check_modify_quantity(const models::stock::ModifyQuantity& record);

// More than 100 entries: BatchOrderLengthTooLong.
[[nodiscard]] CheckResult check_batch_length(std::size_t entries);

// The longest prefix of `text` of whole UTF-8 characters within `max_bytes`; an ill-formed
// sequence ends it.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

// A custom field over 10 bytes is reported on `events` with the user's whole text (a failed
// send is logged at Error under `target`) and cut to its whole characters within 10 bytes.
void apply_user_def_rule(models::stock::Order& order, EventSender& events, const char* target);

// The order result's identifying fields as a debug text, for the log lines of its changes.
[[nodiscard]] std::string debug_text(const models::stock::order_result::OrderResult& order);

// Change and cancel records for an order already placed; an order without a symbol (and, for a
// price change, without a price type) cannot be changed: CanNotModifyError.
[[nodiscard]] Result<models::stock::CancelOrderRecord> make_cancel_record(
    const models::stock::order_result::OrderResult& order);
[[nodiscard]] Result<models::stock::ModifyPrice> make_modify_price_record(
    const models::stock::order_result::OrderResult& order, std::optional<std::string> new_price,
    std::optional<constants::PriceType> new_price_type);
[[nodiscard]] Result<models::stock::ModifyQuantity> make_modify_quantity_record(
    const models::stock::order_result::OrderResult& order, std::int64_t new_quantity);

}  // namespace sdk_core::tavik::tavik_sdk::stock

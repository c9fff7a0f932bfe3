// Local checks of the batch order operations. A batch refused here sends nothing, not even
// its valid entries.
#pragma once

#include <span>
#include <vector>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/models/stock/order_request.hpp"
#include "tavik/tavik_sdk/stock/order.hpp"
#include "tavik/transport_event.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

// A batch of new orders: every over-long custom field is reported and cut first (so a refused
// batch has still told the user of each), then the length, then each order in list order.
[[nodiscard]] CheckResult prepare_batch_orders(std::vector<models::stock::Order>& orders, EventSender& events);

// A batch of quantity changes: the length, then each change in list order.
[[nodiscard]] CheckResult check_batch_modify_quantity(std::span<const models::stock::ModifyQuantity> records);

// A batch of price changes: the length, then each change in list order.
[[nodiscard]] CheckResult check_batch_modify_price(std::span<const models::stock::ModifyPrice> records);

// Where the order list of a batch reply stands.
inline constexpr std::string_view kBatchListPointer = "/XBFTXORDS/XBFTXORDS";

// The status check of a batch reply. The usual check lets every batch reply through; a reply
// that carries no order list has nothing else to say, so its status block decides: a refusal
// is ResponseError with the gateway's cause. A reply with a list passes unchanged.
[[nodiscard]] Result<json::Document> check_batch_reply(json::Document body);

}  // namespace sdk_core::tavik::tavik_sdk::stock

// The wait of an order operation for its reply: what the caller does with the pending reply that
// an order operation of the SDK object hands back.
#pragma once

#include <chrono>
#include <string_view>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"
#include "tavik/ws_connector.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

// Blocks on the pending reply for at most `limit`, then checks its status. A reply that passes
// is logged at Info on the client target as "[<operation>]: " and the time since `started`.
// Errors: ClosedAfterOrderSent when the connection ended (or the channel closed) before the
// reply, the other error the reply channel delivered, Timeout after `limit`, and the
// status check's error for a refused reply; no log line for any of them.
[[nodiscard]] Result<json::Document> await_order_reply(PendingReply reply, std::string_view operation,
                                                       std::chrono::steady_clock::time_point started,
                                                       std::chrono::nanoseconds limit = kReplyTimeout);

}  // namespace sdk_core::tavik::tavik_sdk::stock

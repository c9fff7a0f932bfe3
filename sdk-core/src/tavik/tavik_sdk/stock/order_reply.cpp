#include "tavik/tavik_sdk/stock/order_reply.hpp"

#include <utility>

#include "interrupt.hpp"
#include "logging/log.hpp"
#include "tavik/tavik_sdk/stock/order_result.hpp"
#include "tavik/types/response_status.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

Result<json::Document> await_order_reply(PendingReply reply, std::string_view operation,
                                         std::chrono::steady_clock::time_point started,
                                         std::chrono::nanoseconds limit) {
    // The request went out: a connection that ends now leaves the order's fate to the gateway,
    // and the caller must not take it for an order never made.
    auto item = reply.recv_timeout(limit);
    if (!item) {
        if (item.error() == channel::RecvError::Disconnected) return std::unexpected(TransportError::ClosedAfterOrderSent);
        return std::unexpected(interrupt::interrupted() ? TransportError::Interrupted : TransportError::Timeout);
    }
    if (!*item) {
        if (item->error().is(TransportError::ConnectionClosed)) return std::unexpected(TransportError::ClosedAfterOrderSent);
        return std::unexpected(std::move(item->error()));
    }
    auto body = types::check_response_status(std::move(**item));
    if (body) SDK_LOG_INFO(kClientTarget, "[{}]: {}", operation, elapsed_since(started));
    return body;
}

}  // namespace sdk_core::tavik::tavik_sdk::stock

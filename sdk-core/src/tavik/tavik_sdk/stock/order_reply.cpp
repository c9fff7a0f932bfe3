#include "tavik/tavik_sdk/stock/order_reply.hpp"

#include <utility>

#include "logging/log.hpp"
#include "tavik/tavik_sdk/stock/order_result.hpp"
#include "tavik/types/response_status.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

Result<json::Value> await_order_reply(PendingReply reply, std::string_view operation,
                                      std::chrono::steady_clock::time_point started,
                                      std::chrono::nanoseconds limit) {
    auto item = reply.recv_timeout(limit);
    if (!item) {
        const bool closed = item.error() == channel::RecvError::Disconnected;
        return std::unexpected(closed ? TransportError::ConnectionClosed : TransportError::Timeout);
    }
    if (!*item) return std::unexpected(std::move(item->error()));
    auto body = types::check_response_status(std::move(**item));
    if (body) SDK_LOG_INFO(kClientTarget, "[{}]: {}", operation, elapsed_since(started));
    return body;
}

}  // namespace sdk_core::tavik::tavik_sdk::stock

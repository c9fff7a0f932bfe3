// The two server-call routines of the connector: the awaited call, which waits for its
// reply, and the order call, which hands the pending reply back.
#include <algorithm>

#include "interrupt.hpp"
#include "logging/log.hpp"
#include "logging/redact.hpp"
#include "tavik/methods/signing.hpp"
#include "tavik/types/response_status.hpp"
#include "tavik/ws_connector.hpp"

namespace sdk_core::tavik {
namespace {

constexpr const char* kTarget = "sdk_core::tavik::ws_connector";

// The first `count` code points of UTF-8 text.
std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0u) != 0x80u && seen++ == count) break;
    }
    return text.substr(0, at);
}

// The frame as its log line shows it: as written when its parameters cannot hold a secret,
// otherwise with them masked.
std::string loggable_frame(std::string_view frame, std::size_t header_size) {
    const std::string_view params = frame.substr(header_size);
    if (!logging::may_hold_secret(params)) return std::string(frame);
    return std::string(frame.substr(0, header_size)).append(logging::masked_text(params));
}

std::string debug_of(const transport::ReplyItem& item) {
    if (item) return "Ok(" + logging::masked(*item) + ")";
    return "Err(" + item.error().message() + ")";
}

}  // namespace

Result<WsConnector::Sent> WsConnector::send_request(const methods::Method& method, methods::Request& request,
                                                    bool sign) {
    auto link = current();
    if (!link || !link->alive.load()) return std::unexpected(TransportError::ConnectionClosed);
    // Signed before a request id is taken: a signature that cannot be made leaves no trace.
    if (sign && signer_) {
        if (auto signed_ok = methods::sign_params(*signer_, request.params); !signed_ok) {
            return std::unexpected(std::move(signed_ok.error()));
        }
    }

    methods::RequestEnvelope envelope{std::to_string(methods::take_request_id(request_counter_)), request.params,
                                      method.oprn, method.intf, sign};
    auto [frame, header_size] = methods::build_request_frame(envelope);
    SDK_LOG_DEBUG(kTarget, "[method call] = {}", loggable_frame(frame, header_size));

    // Registered before the send, so that a reply that comes at once finds its waiter.
    auto reply = registry_->register_call(envelope.request_id, link->tag, link->connection->caller_reading());
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The call does not wait for the write to be confirmed. A write that fails ends the
    // connection, whose shutdown answers this call with ConnectionClosed, so a frame cut
    // part-way is never taken for not sent.
    if (link->connection->send_message(std::move(frame)) == transport::WebSocketConnection::SendStatus::NotSent) {
        registry_->deregister(envelope.request_id);
        return std::unexpected(TransportError::ConnectionClosed);
    }
    return Sent{std::move(envelope.request_id), std::move(*reply)};
}

Result<WsConnector::SentCall> WsConnector::send_awaited(const methods::Method& method, methods::Request request) {
    auto sent = send_request(method, request, false);
    if (!sent) return std::unexpected(std::move(sent.error()));
    SDK_LOG_TRACE(kTarget, "sent method call to browser via websocket");
    // Masked before it is cut, so that a cut cannot leave a secret unrecognised.
    SDK_LOG_TRACE(kTarget, "waiting for response from call registry: {} {}", sent->id,
                  first_code_points(logging::loggable_text(request.debug_text), 400));
    return sent;
}

Result<json::Document> WsConnector::await_reply(SentCall sent) const {
    auto item = transport::wait_for_reply(sent.reply, std::min(reply_timeout_, options_.awaited_call_limit));
    if (!item) {
        registry_->deregister(sent.id);  // a reply that still comes is dropped as unknown
        return std::unexpected(interrupt::interrupted() ? TransportError::Interrupted : TransportError::Timeout);
    }
    SDK_LOG_TRACE(kTarget, "received response for: {} {}", sent.id, debug_of(*item));
    if (!*item) return std::unexpected(std::move(item->error()));
    return types::check_response_status(std::move(**item));
}

Result<json::Document> WsConnector::call_awaited(const methods::Method& method, methods::Request request) {
    auto sent = send_awaited(method, std::move(request));
    if (!sent) return std::unexpected(std::move(sent.error()));
    return await_reply(std::move(*sent));
}

Result<PendingReply> WsConnector::call_pending(const methods::Method& method, methods::Request request) {
    auto sent = send_request(method, request, true);
    if (!sent) return std::unexpected(std::move(sent.error()));
    return std::move(sent->reply);
}

}  // namespace sdk_core::tavik

// The I/O scheduler's inlined bookkeeping trips this optimiser warning in the library's
// own code; nothing of ours is concerned.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "transport/websocket_connection.hpp"

#include <type_traits>
#include <variant>

#include <boost/asio/io_context.hpp>

#include "logging/log.hpp"
#include "logging/redact.hpp"
#include "transport/base_websocket_client.hpp"
#include "transport/connection_session.hpp"
#include "transport/wire.hpp"

namespace sdk_core::transport {
namespace {

// Log target for this file's messages, passed to each logging call below.
constexpr const char* kTarget = "sdk_core::transport::websocket_connection";

}  // namespace

// Builds the debug form of an optional id, e.g. 7 gives "Some(7)" and an empty id gives "None".
std::string connection_id_text(std::optional<std::uint32_t> id) {
    return id ? "Some(" + std::to_string(*id) + ")" : "None";
}

Result<std::shared_ptr<WebSocketConnection>> WebSocketConnection::connect(const Url& url,
                                                                          std::optional<std::uint32_t> id,
                                                                          TransportSender sender,
                                                                          const ConnectionOptions& options,
                                                                          ReplyRouter router) {
    // The I/O context is owned here only until it is moved into the wire below, together with the
    // socket it opened.
    auto io = std::make_unique<boost::asio::io_context>(1);
    auto opened = open_websocket(*io, url, OpenLimits{options.connect_timeout, options.handshake_timeout});
    // On a failed opening the error is returned as is and no session is built.
    if (!opened) return std::unexpected(std::move(opened.error()));
    SDK_LOG_INFO(kTarget, "Successfully connected to WebSocket: {}", logging::masked_url(url.text()));
    try {
        // From here on the socket is read and written directly, without the I/O context.
        std::string early;
        std::unique_ptr<Wire> wire;
        std::visit(
            [&](auto& ws) {
                // Bytes that came in behind the handshake's answer are taken out of the stream
                // layer and handed to the session, so a text sent right after the answer is still
                // read.
                early = ws->next_layer().after_answer().take();
                // The socket variant holds either a plain or a TLS socket; only the TLS one also
                // passes its TLS state to the wire.
                if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, std::unique_ptr<PlainWebSocket>>) {
                    wire = make_wire(std::move(io), std::move(ws));
                } else {
                    wire = make_wire(std::move(io), std::move(ws), std::move(opened->tls));
                }
            },
            opened->socket);
        auto session = make_direct_session(std::move(wire), std::move(early), id, std::move(sender), options,
                                           std::move(router));
        // The constructor is private, so the object is built with new rather than
        // std::make_shared.
        return std::shared_ptr<WebSocketConnection>(new WebSocketConnection(std::move(session)));
    } catch (const std::exception& e) {
        // An exception while building the wire or session becomes an Io text error instead of
        // escaping.
        return std::unexpected(Error::text(e.what(), TextSource::Io));
    }
}

WebSocketConnection::SendStatus WebSocketConnection::send_message(std::string text) {
    return session_->send_message(std::move(text));
}

void WebSocketConnection::shutdown() { session_->shutdown(); }

bool WebSocketConnection::wait_closed(std::chrono::nanoseconds timeout) { return session_->wait_closed(timeout); }

std::weak_ptr<CallerReading> WebSocketConnection::caller_reading() const { return session_->caller_reading(); }

// Only logs; the session is released with the last shared_ptr to it.
WebSocketConnection::~WebSocketConnection() { SDK_LOG_INFO(kTarget, "dropping websocket connection"); }

}  // namespace sdk_core::transport

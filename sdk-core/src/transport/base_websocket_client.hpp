// Opening the WebSocket to the gateway: name resolution, TCP with a time limit per
// address, TLS for "wss", the opening handshake, and redirections.
#pragma once

#include <chrono>
#include <memory>
#include <variant>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "error.hpp"
#include "transport/handshake_tap.hpp"
#include "transport/tls_stream.hpp"
#include "transport/url.hpp"

namespace sdk_core::transport {

using PlainWebSocket = boost::beast::websocket::stream<HandshakeTap<boost::beast::tcp_stream>>;
using TlsWebSocket = boost::beast::websocket::stream<HandshakeTap<TlsStream>>;

struct OpenedWebSocket {
    std::variant<std::unique_ptr<PlainWebSocket>, std::unique_ptr<TlsWebSocket>> socket;
    std::shared_ptr<boost::asio::ssl::context> tls;  // must outlive a TLS socket
};

struct OpenLimits {
    std::chrono::nanoseconds connect_timeout;    // per address
    std::chrono::nanoseconds handshake_timeout;  // TLS and WebSocket handshakes together
};

// The largest message read; larger ones fail the connection.
inline constexpr std::size_t kMaxMessageBytes = 64U * 1024U * 1024U;

// Redirections followed at most; the answer to the attempt after the last is an error.
inline constexpr unsigned kMaxRedirects = 254;

// Opens the WebSocket at `url`, driving `io` on the calling thread until it is open or
// has failed. Redirections are followed (never from "wss" to "ws"); the Host header and
// the TLS server name are those of the address actually contacted.
[[nodiscard]] Result<OpenedWebSocket> open_websocket(boost::asio::io_context& io, const Url& url,
                                                     const OpenLimits& limits);

}  // namespace sdk_core::transport

// The I/O scheduler's inlined bookkeeping trips this optimiser warning in the library's
// own code; nothing of ours is concerned.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "transport/base_websocket_client.hpp"

#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include "logging/log.hpp"
#include "logging/redact.hpp"
#include "transport/run_until.hpp"
#include "transport/tls.hpp"

namespace sdk_core::transport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr const char* kTarget = "sdk_core::transport::base_websocket_client";

Error io_error(const error_code& ec) { return Error::text(ec.message(), TextSource::Io); }
Error ws_error(std::string text) { return Error::text(std::move(text), TextSource::WebSocket); }

std::string endpoint_text(const tcp::endpoint& ep) {
    const auto address = ep.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(ep.port());
}

// What one attempt came to: an open socket, a declined handshake, or an error.
struct Attempt {
    // Each attempt returned here sets exactly one of the three; open_websocket looks at `opened`,
    // then `error`, and only then at `declined`.
    std::optional<OpenedWebSocket> opened;
    std::optional<websocket::response_type> declined;
    std::optional<Error> error;
};

Attempt fail(Error e) {
    Attempt a;
    a.error = std::move(e);
    return a;
}

// Tries the resolved addresses in order, each bounded by connect_timeout through the stream's own
// timer. The first address that connects is returned. An interrupted wait stops the search at
// once, while any other failure moves on to the next address.
Result<beast::tcp_stream> connect_tcp(net::io_context& io, const Url& url, std::uint16_t port,
                                      const OpenLimits& limits) {
    // Resolved on the calling thread: the asynchronous form would leave a resolver thread
    // running for the life of the connection's I/O context.
    tcp::resolver resolver(io);
    error_code ec;
    const auto endpoints = resolver.resolve(url.host(), std::to_string(port), ec);
    if (ec) return std::unexpected(io_error(ec));
    for (const auto& entry : endpoints) {
        SDK_LOG_DEBUG(kTarget, "Trying to contact {} at {}...", logging::masked_url(url.text()), endpoint_text(entry.endpoint()));
        beast::tcp_stream stream(io);
        stream.expires_after(limits.connect_timeout);
        // The deadline given to run_until is unbounded, so the stream's expiry alone limits this
        // connect.
        ec = run_until(io, stream.socket(), std::chrono::steady_clock::time_point::max(),
                       [&](auto handler) { stream.async_connect(entry.endpoint(), handler); });
        if (ec == net::error::interrupted) return std::unexpected(io_error(ec));
        if (ec) continue;
        // Turns off Nagle's algorithm so that small frames are sent without delay. A failure here
        // fails the whole open rather than trying another address.
        stream.socket().set_option(tcp::no_delay(true), ec);
        if (ec) return std::unexpected(io_error(ec));
        return stream;
    }
    return std::unexpected(ws_error("Unable to connect to " + url.text()));
}

// Takes ownership of the socket and of the TLS context. A declined upgrade keeps the HTTP answer
// so that the caller can follow a redirect.
template <class Socket>
Attempt handshake(net::io_context& io, std::unique_ptr<Socket> ws, std::shared_ptr<net::ssl::context> tls,
                  const Url& url, std::chrono::steady_clock::time_point deadline) {
    // Set before the handshake, so the limit holds from the first message read.
    ws->read_message_max(kMaxMessageBytes);
    websocket::response_type response;
    const error_code ec = run_until(io, beast::get_lowest_layer(*ws).socket(), deadline, [&](auto handler) {
        ws->async_handshake(response, url.authority(), url.target(), handler);
    });
    if (ec == websocket::error::upgrade_declined) {
        Attempt a;
        a.declined = std::move(response);
        return a;
    }
    if (ec) return fail(ws_error(ec.message()));
    // Clears the handshake timer, which would otherwise cut the open connection once it expired.
    beast::get_lowest_layer(*ws).expires_never();
    Attempt a;
    a.opened = OpenedWebSocket{std::move(ws), std::move(tls)};
    return a;
}

Attempt attempt(net::io_context& io, const Url& url, const OpenLimits& limits) {
    const bool secure = url.scheme() == "wss";
    if (!secure && url.scheme() != "ws") return fail(ws_error("URL error: URL scheme not supported"));
    if (url.host().empty()) return fail(ws_error("URL error: No host name in the URL"));
    const std::uint16_t port = url.port().value_or(secure ? 443 : 80);

    auto tcp_stream = connect_tcp(io, url, port, limits);
    if (!tcp_stream) return fail(std::move(tcp_stream.error()));
    // The stream's timer and `deadline` both start at handshake_timeout, so the TLS and WebSocket
    // handshakes share one limit instead of each getting its own.
    tcp_stream->expires_after(limits.handshake_timeout);
    // The TLS layer waits on the socket itself, beyond the reach of the stream's own timer.
    const auto deadline = std::chrono::steady_clock::now() + limits.handshake_timeout;

    if (!secure) {
        return handshake(io, std::make_unique<PlainWebSocket>(std::move(*tcp_stream)), nullptr, url, deadline);
    }
    // The context is made for each attempt. It travels in OpenedWebSocket because TlsWebSocket
    // refers to `**tls` rather than owning it.
    auto tls = make_client_tls_context();
    if (!tls) return fail(std::move(tls.error()));
    auto ws = std::make_unique<TlsWebSocket>(std::move(*tcp_stream), **tls);
    auto& tls_stream = ws->next_layer().next_layer();
    // The expected server name or IP is set before the TLS handshake, from the host of the URL
    // being contacted, which after a redirect is the new host.
    if (auto set = expect_server_identity(tls_stream.native_handle(), url.host(), url.host_is_ip()); !set) {
        return fail(std::move(set.error()));
    }
    const error_code ec = run_until(io, tls_stream.socket(), deadline, [&](auto handler) {
        tls_stream.async_handshake(net::ssl::stream_base::client, handler);
    });
    if (ec) return fail(Error::text(ec.message(), TextSource::Io));
    return handshake(io, std::move(ws), std::move(*tls), url, deadline);
}

// A 404 with reason "Not Found" gives "HTTP error: 404 Not Found"; with an empty reason it gives
// "HTTP error: 404".
Error http_error(const websocket::response_type& response) {
    std::string text = "HTTP error: " + std::to_string(response.result_int());
    const auto reason = response.reason();
    if (!reason.empty()) text += " " + std::string(reason);
    return Error::text(std::move(text), TextSource::Http);
}

// Tab is allowed; every other control byte, DEL, and any byte of 0x80 or above fail the check. An
// empty value passes.
bool is_visible_ascii(std::string_view value) {
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b >= 0x7F) return false;
    }
    return true;
}

}  // namespace

Result<OpenedWebSocket> open_websocket(net::io_context& io, const Url& url, const OpenLimits& limits) {
    try {
        Url current = url;
        // With kMaxRedirects at 254, attempts made with `redirects` from 0 to 253 may follow a
        // 3xx. A 3xx answer to the attempt made at 254 becomes an HTTP error.
        for (unsigned redirects = 0;; ++redirects) {
            Attempt a = attempt(io, current, limits);
            if (a.opened) return std::move(*a.opened);
            if (a.error) return std::unexpected(std::move(*a.error));
            const auto& response = *a.declined;
            const unsigned status = response.result_int();
            // A declined handshake that is not a redirect, such as a 401, fails with its status.
            if (status < 300 || status > 399 || redirects >= kMaxRedirects) {
                return std::unexpected(http_error(response));
            }
            const auto location = response.find(http::field::location);
            if (location == response.end()) {
                SDK_LOG_WARN(kTarget, "No `Location` found in redirect");
                return std::unexpected(http_error(response));
            }
            const std::string_view value(location->value().data(), location->value().size());
            if (!is_visible_ascii(value)) {
                return std::unexpected(Error::text("failed to convert a header to a string", TextSource::Http));
            }
            auto next = Url::parse(value);
            if (!next) return std::unexpected(std::move(next.error()));
            // Moving from "ws" to "wss" is allowed; only leaving TLS is refused.
            if (current.scheme() == "wss" && next->scheme() != "wss") {
                return std::unexpected(ws_error("refused a redirect from " + current.text() + " to " + next->text() +
                                                ": it leaves TLS"));
            }
            SDK_LOG_DEBUG(kTarget, "Redirecting to {}", logging::masked_url(next->text()));
            current = std::move(*next);
        }
    } catch (const std::exception& e) {
        return std::unexpected(Error::text(e.what(), TextSource::Io));
    }
}

}  // namespace sdk_core::transport

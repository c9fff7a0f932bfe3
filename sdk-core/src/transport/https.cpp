// The I/O scheduler's inlined bookkeeping trips this optimiser warning in the library's
// own code; nothing of ours is concerned.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "transport/https.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>
#include <zlib.h>

#include "transport/run_until.hpp"
#include "transport/tls.hpp"
#include "transport/url.hpp"

namespace sdk_core::transport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr int kMaxInterimReplies = 8;

Error http_error(std::string text) { return Error::text(std::move(text), TextSource::Http); }
Error send_error(std::string_view cause) { return http_error("error sending request: " + std::string(cause)); }
Error too_large(std::size_t limit) {
    return http_error("the reply is larger than " + std::to_string(limit) + " bytes");
}

// gzip's packing of `limit` bytes is at most this long: deflate adds 5 bytes for each stored
// block of 64 KiB at worst, gzip its header and trailer.
std::size_t packed_bound(std::size_t limit) { return limit + limit / 1024 + 1024; }

// Undoes gzip; fails on a damaged stream and on one that unpacks to more than `limit` bytes.
Result<std::string> gunzip(std::string_view packed, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected(send_error("cannot undo gzip"));
    const std::unique_ptr<z_stream, int (*)(z_streamp)> end(&z, &inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());  // bounded by packed_bound()
    std::string out;
    char chunk[16384];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = sizeof chunk - z.avail_out;
        if (made > limit - out.size()) return std::unexpected(too_large(limit));
        out.append(chunk, made);
        if (status == Z_STREAM_END) return out;
        // Z_BUF_ERROR: the input ended before the stream did.
        if (status != Z_OK) return std::unexpected(send_error("the reply's gzip body is damaged"));
    }
}

bool names(std::string_view value, std::string_view word) {
    return std::ranges::equal(value, word, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// An informational reply before the reply itself; a switch of protocols is not one.
bool is_interim(unsigned status) { return status / 100 == 1 && status != 101; }

// The reply's failures come before its body is read: a redirect, an error status, a switch of
// protocols.
Result<void> check_status(unsigned status) {
    if (status >= 300 && status < 400) {
        return std::unexpected(
            http_error("HTTP status " + std::to_string(status) + " from the server: redirect not followed"));
    }
    if (status < 200 || status >= 400) {
        return std::unexpected(http_error("HTTP status " + std::to_string(status) + " from the server"));
    }
    return {};
}

class Exchange {
public:
    Exchange(const Url& url, net::ssl::context& tls, const HttpsOptions& options)
        : url_(url), options_(options), stream_(io_, tls) {}

    Result<std::string> post(std::string_view json_body) {
        const auto started = Clock::now();
        const auto deadline = started + options_.total_timeout;
        if (auto connected = connect(std::min(deadline, started + options_.connect_timeout)); !connected) {
            return std::unexpected(connected.error());
        }
        if (auto sent = send(json_body, deadline); !sent) return std::unexpected(sent.error());
        return read_reply(deadline);
    }

private:
    // TCP, then TLS with the server's certificate checked against the URL's host.
    Result<void> connect(Clock::time_point deadline) {
        if (auto set = expect_server_identity(stream_.native_handle(), url_.host(), url_.host_is_ip()); !set) {
            return std::unexpected(send_error(set.error().message()));
        }
        // Resolved on the calling thread, as the gateway connection's address is.
        tcp::resolver resolver(io_);
        error_code ec;
        const auto endpoints = resolver.resolve(url_.host(), std::to_string(url_.port().value_or(443)), ec);
        if (ec) return std::unexpected(failure(ec, "resolving " + url_.host()));
        if (ec = step(deadline, [&](auto done) { net::async_connect(socket(), endpoints, done); }); ec) {
            return std::unexpected(failure(ec, "connecting"));
        }
        if (ec = step(deadline, [&](auto done) { stream_.async_handshake(net::ssl::stream_base::client, done); }); ec) {
            return std::unexpected(failure(ec, "connecting"));
        }
        return {};
    }

    Result<void> send(std::string_view json_body, Clock::time_point deadline) {
        http::request<http::string_body> request{http::verb::post, url_.target(), 11};
        request.set(http::field::host, url_.authority());
        request.set(http::field::user_agent, BOOST_BEAST_VERSION_STRING);
        request.set(http::field::accept, "*/*");
        request.set(http::field::accept_encoding, "gzip");
        request.set(http::field::content_type, "application/json");
        request.body() = json_body;
        request.prepare_payload();
        if (auto ec = step(deadline, [&](auto done) { http::async_write(stream_, request, done); }); ec) {
            return std::unexpected(failure(ec, "sending"));
        }
        return {};
    }

    // The header first, past any interim replies: a redirect or an error status is answered
    // without reading the body.
    Result<std::string> read_reply(Clock::time_point deadline) {
        // The parser's limits leave out the framing (chunk lines, trailers); the buffer's own limit bounds it.
        beast::flat_buffer buffer(kMaxHeaderBytes + packed_bound(options_.max_reply_size));
        std::optional<http::response_parser<http::string_body>> reply;
        for (int interims = 0;; ++interims) {
            // A fresh parser for each message, over the same buffer: it may hold the next one already.
            reply.emplace();
            reply->header_limit(kMaxHeaderBytes);
            reply->body_limit(packed_bound(options_.max_reply_size));
            if (auto ec = step(deadline, [&](auto done) { http::async_read_header(stream_, buffer, *reply, done); });
                ec) {
                return std::unexpected(failure(ec, "reading the reply"));
            }
            if (!is_interim(reply->get().result_int())) break;
            if (interims == kMaxInterimReplies) {
                return std::unexpected(send_error("more than " + std::to_string(kMaxInterimReplies) +
                                                  " interim replies from the server"));
            }
        }
        if (auto checked = check_status(reply->get().result_int()); !checked) return std::unexpected(checked.error());
        const auto field = reply->get()[http::field::content_encoding];
        const std::string_view encoding(field.data(), field.size());
        const bool gzip = names(encoding, "gzip");
        if (!gzip && !encoding.empty() && !names(encoding, "identity")) {
            return std::unexpected(send_error("the reply's content encoding " + std::string(encoding) + " was not asked for"));
        }
        if (auto ec = step(deadline, [&](auto done) { http::async_read(stream_, buffer, *reply, done); }); ec) {
            return std::unexpected(failure(ec, "reading the reply"));
        }
        std::string body = std::move(reply->get().body());
        if (gzip) return gunzip(body, options_.max_reply_size);
        if (body.size() > options_.max_reply_size) return std::unexpected(too_large(options_.max_reply_size));
        return body;
    }

    tcp::socket& socket() { return stream_.next_layer(); }

    template <class Start>
    error_code step(Clock::time_point deadline, Start&& start) {
        return run_until(io_, socket(), deadline, std::forward<Start>(start));
    }

    Error failure(const error_code& ec, const std::string& doing) const {
        // The buffer overflows on framing that grows past the reply's bound.
        if (ec == http::error::body_limit || ec == http::error::buffer_overflow) {
            return too_large(options_.max_reply_size);
        }
        if (ec == http::error::header_limit) {
            return send_error("the reply's header is larger than " + std::to_string(kMaxHeaderBytes) + " bytes");
        }
        if (ec == beast::error::timeout) return send_error("no answer in time while " + doing);
        if (ec == net::error::interrupted) return send_error("interrupted while " + doing);
        return send_error(ec.message() + " while " + doing);
    }

    const Url& url_;
    const HttpsOptions& options_;
    net::io_context io_{1};
    net::ssl::stream<tcp::socket> stream_;
};

}  // namespace

Result<std::string> post_json(const std::string& url, std::string_view json_body, const HttpsOptions& options) {
    auto parsed = Url::parse(url);
    if (!parsed) return std::unexpected(send_error(parsed.error().message()));
    // The body carries a credential: it goes over TLS or not at all.
    if (parsed->scheme() != "https") return std::unexpected(send_error("only https URLs are allowed"));
    if (parsed->host().empty()) return std::unexpected(send_error("the URL names no host"));
    auto tls = make_client_tls_context();
    if (!tls) return std::unexpected(send_error(tls.error().message()));
    try {
        return Exchange(*parsed, **tls, options).post(json_body);
    } catch (const std::exception& e) {
        return std::unexpected(send_error(e.what()));
    }
}

}  // namespace sdk_core::transport

// The I/O scheduler's inlined bookkeeping trips this optimiser warning in the library's
// own code; nothing of ours is concerned.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "transport/websocket_connection.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "logging/log.hpp"
#include "logging/redact.hpp"
#include "text/utf8.hpp"
#include "transport/base_websocket_client.hpp"
#include "transport/connection_session.hpp"

namespace sdk_core::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTarget = "sdk_core::transport::websocket_connection";

struct Outgoing {
    enum class Kind : std::uint8_t { Text, Ping, Close };
    Kind kind = Kind::Text;
    std::string text;
};

// Errors that only say the connection is gone.
bool is_closed_connection(const error_code& ec) {
    return ec == net::error::eof || ec == net::error::connection_reset || ec == net::error::operation_aborted ||
           ec == net::error::broken_pipe || ec == net::error::bad_descriptor || ec == net::error::not_connected ||
           ec == net::ssl::error::stream_truncated;
}

}  // namespace

std::string connection_id_text(std::optional<std::uint32_t> id) {
    return id ? "Some(" + std::to_string(*id) + ")" : "None";
}

namespace {

// A session over TLS: the I/O thread reads, and writes the frames callers queue.
template <class Socket>
class SessionImpl final : public ConnectionSession, public std::enable_shared_from_this<SessionImpl<Socket>> {
public:
    using SendStatus = WebSocketConnection::SendStatus;

    SessionImpl(std::unique_ptr<net::io_context> io, std::shared_ptr<net::ssl::context> tls,
                std::unique_ptr<Socket> ws, std::optional<std::uint32_t> id, TransportSender sender,
                const ConnectionOptions& options, ReplyRouter router)
        : io_(std::move(io)),
          tls_(std::move(tls)),
          ws_(std::move(ws)),
          id_(connection_id_text(id)),
          sender_(std::move(sender)),
          router_(std::move(router)),
          options_(options),
          keepalive_timer_(*io_),
          close_timer_(*io_),
          opened_at_(Clock::now()) {}

    ~SessionImpl() override = default;

    // Runs the I/O thread; the thread keeps the session alive until it ends.
    void start() {
        (void)ws_->next_layer().scanner().take_after_http();  // read by the WebSocket layer itself
        ws_->control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            on_control(kind, std::string(payload));
        });
        start_io_thread(this->shared_from_this());
    }

    // The frame is queued for the I/O thread; the caller does not wait for the write. A frame
    // cut part-way ends the connection, and the connection's end is what its calls hear.
    SendStatus send_message(std::string text) override {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (!accepting_) return SendStatus::NotSent;
            outbox_.push_back(Outgoing{Outgoing::Kind::Text, std::move(text)});
            wake = std::exchange(writer_idle_, false);
        }
        if (wake) net::post(*io_, [this] { pump(); });
        return SendStatus::Sent;
    }

    void shutdown() override {
        SDK_LOG_TRACE(kTarget, "Shutting down WebSocket connection for SDK {}", id_);
        {
            std::lock_guard lock(mutex_);
            if (stop_requested_) return;
            stop_requested_ = true;
            accepting_ = false;
        }
        net::post(*io_, [this] { begin_close(); });
    }

    std::weak_ptr<CallerReading> caller_reading() override { return {}; }

    bool wait_closed(std::chrono::nanoseconds timeout) override {
        std::unique_lock lock(mutex_);
        return finished_cv_.wait_until(lock, channel::detail::deadline_after(timeout), [&] { return finished_; });
    }

    // At process exit: the thread stops where it is; nothing more is sent or reported.
    void stop_io() noexcept override {
        try {
            net::post(*io_, [this] { io_->stop(); });
        } catch (...) {
            io_->stop();
        }
    }

    void run_io() noexcept override {
        SDK_LOG_TRACE(kTarget, "Starting msg dispatching loop");
        try {
            read_next();
            ping();
        } catch (const std::exception& e) {
            end_after_failure(e.what());
        }
        for (;;) {
            try {
                io_->restart();  // opening the connection ran it to a stop
                io_->run();
                break;
            } catch (const std::exception& e) {
                end_after_failure(e.what());
            } catch (...) {
                end_after_failure("unknown failure");
            }
        }
        SDK_LOG_TRACE(kTarget, "Quit loop msg dispatching loop");
        std::deque<Outgoing> refused;  // freed outside the lock
        {
            std::lock_guard lock(mutex_);
            accepting_ = false;
            refused.swap(outbox_);
            finished_ = true;
        }
        finished_cv_.notify_all();
    }

    void end_after_failure(const char* what) noexcept {
        SDK_LOG_ERROR(kTarget, "WS IO Error for Chrome #{}: {}", id_, what);
        try {
            end();
        } catch (...) {
        }
    }

    // ---- reading

    void read_next() {
        ws_->async_read(read_buffer_, [this](error_code ec, std::size_t) { on_read(ec); });
    }

    void on_read(const error_code& ec) {
        if (ec) {
            log_read_end(ec);
            end();
            return;
        }
        const bool was_text = ws_->next_layer().scanner().take_message_was_text();
        const auto data = read_buffer_.cdata();  // one contiguous buffer
        const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
        SDK_LOG_TRACE(kTarget, "received message = {}({})", was_text ? "Text" : "Binary",
                      logging::masked_text(text::utf8_lossy(bytes)));
        bool handed_on = true;
        if (was_text && !text::is_valid_utf8(bytes)) {
            SDK_LOG_WARN(kTarget, "skipped a text message that is not UTF-8 ({} bytes)", bytes.size());
        } else {
            handed_on = was_text ? hand_on(bytes) : hand_on(text::utf8_lossy(bytes));
        }
        read_buffer_.consume(read_buffer_.size());
        if (!handed_on) {
            end();
            return;
        }
        read_next();
    }

    // A reply goes straight to its caller through the router; the rest to the channel.
    // False when the channel's receiver is gone.
    template <class Text>
    bool hand_on(Text&& text) {
        std::any read;
        if (router_ && router_(std::string_view(text), read)) return true;
        return sender_.send(TransportMessage::of_text(std::string(std::forward<Text>(text)), std::move(read)))
            .has_value();
    }

    void log_read_end(const error_code& ec) {
        if (ec == websocket::error::closed) {
            // The Close was logged when it came.
        } else if (is_closed_connection(ec)) {
            SDK_LOG_DEBUG(kTarget, "{}", ec.message());
        } else if (ec.category() == websocket::make_error_code(websocket::error::closed).category()) {
            SDK_LOG_DEBUG(kTarget, "Unhandled WebSocket error for Chrome #{}: {}", id_, ec.message());
        } else {
            SDK_LOG_DEBUG(kTarget, "WS IO Error for Chrome #{}: {}", id_, ec.message());
        }
    }

    void on_control(websocket::frame_type kind, const std::string& payload) {
        switch (kind) {
            case websocket::frame_type::pong:
                last_pong_ = keepalive_time();
                SDK_LOG_TRACE(kTarget, "received pong = {}", payload);
                break;
            case websocket::frame_type::ping:
                // The WebSocket layer answers with a Pong of the same payload.
                SDK_LOG_TRACE(kTarget, "received ping = {}", payload);
                SDK_LOG_TRACE(kTarget, "done ping");
                break;
            case websocket::frame_type::close: on_close_frame(); break;
        }
    }

    // The gateway's Close, or its answer to ours. The WebSocket layer answers it and then
    // waits for the gateway to close the socket; the connection ends now, and the socket
    // is cut when the gateway has not closed it within the close time-out.
    void on_close_frame() {
        const auto& reason = ws_->reason();
        if (reason.code == websocket::close_code::none) {
            SDK_LOG_TRACE(kTarget, "received close = None");
        } else {
            SDK_LOG_TRACE(kTarget, "received close = Some(CloseFrame {{ code: {}, reason: \"{}\" }})",
                          static_cast<unsigned>(reason.code), std::string(reason.reason.c_str()));
        }
        if (ended_ || close_received_) return;
        close_received_ = true;
        keepalive_timer_.cancel();
        refuse_queued();
        start_close_timer();
        send_shutdown();
    }

    // ---- writing: one frame at a time, in the order queued

    void pump() {
        if (writing_ || ended_) return;
        {
            std::lock_guard lock(mutex_);
            if (outbox_.empty()) {
                writer_idle_ = true;  // the next frame queued wakes the writer
                return;
            }
            current_ = std::move(outbox_.front());
            outbox_.pop_front();
        }
        writing_ = true;
        switch (current_.kind) {
            case Outgoing::Kind::Text:
                ws_->text(true);
                ws_->async_write(net::buffer(current_.text), [this](error_code ec, std::size_t) { on_written(ec); });
                break;
            case Outgoing::Kind::Ping:
                ws_->async_ping({}, [this](error_code ec) { on_written(ec); });
                break;
            case Outgoing::Kind::Close:
                ws_->async_close(websocket::close_reason{}, [this](error_code ec) {
                    if (ec && !is_closed_connection(ec)) {
                        SDK_LOG_DEBUG(kTarget, "Couldn't shut down WS connection for SDK {}: {}", id_, ec.message());
                    }
                    // The read that is pending sees the end of the connection.
                });
                break;
        }
    }

    void on_written(const error_code& ec) {
        writing_ = false;
        current_ = Outgoing{};
        if (ec) {
            // Part of the frame may be out: the connection cannot be used any more, and its
            // end answers every call waiting on it.
            SDK_LOG_DEBUG(kTarget, "WS IO Error for Chrome #{}: {}", id_, ec.message());
            end();
            return;
        }
        pump();
    }

    // ---- keep-alive

    void ping() {
        if (ended_ || close_received_ || stop_requested()) {
            SDK_LOG_INFO(kTarget, "====stop ping pong schedule====");
            return;
        }
        {
            std::lock_guard lock(mutex_);
            outbox_.push_back(Outgoing{Outgoing::Kind::Ping, {}});
        }
        ping_time_ = keepalive_time();
        pump();
        keepalive_timer_.expires_after(options_.pong_deadline);
        keepalive_timer_.async_wait([this](error_code ec) {
            if (ec) {
                SDK_LOG_INFO(kTarget, "====stop ping pong schedule====");
                return;
            }
            check_pong();
        });
    }

    void check_pong() {
        const bool missed = last_pong_ < ping_time_;
        if (missed) {
            if (!sender_.send(TransportMessage::of(TransportMessage::Kind::PongMissed))) {
                SDK_LOG_WARN(kTarget, "Couldn't send message to transport loop telling it pong missed");
            }
            if (missed_before_) {
                SDK_LOG_WARN(kTarget, "decide to be disconnect");
                send_shutdown();
                return;
            }
        }
        missed_before_ = missed;
        keepalive_timer_.expires_after(options_.ping_interval - options_.pong_deadline);
        keepalive_timer_.async_wait([this](error_code ec) {
            if (ec) {
                SDK_LOG_INFO(kTarget, "====stop ping pong schedule====");
                return;
            }
            ping();
        });
    }

    // Whole clock units since the opening.
    std::int64_t keepalive_time() const {
        const auto unit = std::max(options_.keepalive_clock_unit, std::chrono::nanoseconds(1));
        return (Clock::now() - opened_at_) / unit;
    }

    // ---- closing

    bool stop_requested() {
        std::lock_guard lock(mutex_);
        return stop_requested_;
    }

    void begin_close() {
        if (ended_ || close_received_) return;  // the gateway's Close is being answered
        keepalive_timer_.cancel();
        {
            std::lock_guard lock(mutex_);
            outbox_.push_back(Outgoing{Outgoing::Kind::Close, {}});
        }
        pump();
        start_close_timer();
    }

    void start_close_timer() {
        close_timer_.expires_after(options_.close_timeout);
        close_timer_.async_wait([this](error_code ec) {
            if (ec) return;
            SDK_LOG_DEBUG(kTarget, "the gateway did not close the connection in time; closing the socket");
            end();
        });
    }

    // Frames not yet started are refused (their calls hear of the end); no more are taken.
    void refuse_queued() {
        std::deque<Outgoing> refused;  // freed outside the lock
        {
            std::lock_guard lock(mutex_);
            accepting_ = false;
            refused.swap(outbox_);
        }
    }

    // Ends the connection once: frames not yet started are refused, the socket is closed,
    // and the message-handling thread is told.
    void end() {
        if (ended_) return;
        ended_ = true;
        refuse_queued();
        keepalive_timer_.cancel();
        close_timer_.cancel();
        error_code ignored;
        beast::get_lowest_layer(*ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(*ws_).close();
        SDK_LOG_INFO(kTarget, "Sending shutdown message to message handling loop");
        send_shutdown();
    }

    void send_shutdown() {
        if (shutdown_sent_) return;
        shutdown_sent_ = true;
        // After a local shutdown the message-handling thread may already be gone: expected.
        if (!sender_.send(TransportMessage::of(TransportMessage::Kind::Shutdown)) && !stop_requested()) {
            SDK_LOG_WARN(kTarget, "Couldn't send message to transport loop telling it to shut down");
        }
    }

    // Declared first: destroyed last, after everything that uses it.
    std::unique_ptr<net::io_context> io_;
    std::shared_ptr<net::ssl::context> tls_;
    std::unique_ptr<Socket> ws_;
    const std::string id_;
    TransportSender sender_;
    const ReplyRouter router_;
    const ConnectionOptions options_;
    net::steady_timer keepalive_timer_;
    net::steady_timer close_timer_;
    beast::flat_buffer read_buffer_;

    // Touched by the I/O thread only.
    bool writing_ = false;
    bool ended_ = false;
    bool close_received_ = false;
    bool shutdown_sent_ = false;
    bool missed_before_ = false;
    Outgoing current_;
    const Clock::time_point opened_at_;
    std::int64_t last_pong_ = 0;  // the opening counts as a Pong
    std::int64_t ping_time_ = 0;

    // Shared with callers.
    std::mutex mutex_;
    std::condition_variable finished_cv_;
    std::deque<Outgoing> outbox_;
    bool writer_idle_ = true;  // no write is under way or scheduled: a new frame must wake the writer
    bool accepting_ = true;
    bool stop_requested_ = false;
    bool finished_ = false;
};

}  // namespace

Result<std::shared_ptr<WebSocketConnection>> WebSocketConnection::connect(const Url& url,
                                                                          std::optional<std::uint32_t> id,
                                                                          TransportSender sender,
                                                                          const ConnectionOptions& options,
                                                                          ReplyRouter router) {
    auto io = std::make_unique<net::io_context>(1);
    auto opened = open_websocket(*io, url, OpenLimits{options.connect_timeout, options.handshake_timeout});
    if (!opened) return std::unexpected(std::move(opened.error()));
    SDK_LOG_INFO(kTarget, "Successfully connected to WebSocket: {}", logging::masked_url(url.text()));
    try {
        std::shared_ptr<ConnectionSession> session;
        if (auto* plain = std::get_if<std::unique_ptr<PlainWebSocket>>(&opened->socket)) {
            // From here on the socket is read and written directly, without the I/O context.
            std::string early = (*plain)->next_layer().scanner().take_after_http();
            error_code ec;
            const int fd = beast::get_lowest_layer(**plain).socket().release(ec);
            if (ec) return std::unexpected(Error::text(ec.message(), TextSource::Io));
            session = make_direct_session(fd, std::move(early), id, std::move(sender), options, std::move(router));
        } else {
            auto& tls = std::get<std::unique_ptr<TlsWebSocket>>(opened->socket);
            auto impl = std::make_shared<SessionImpl<TlsWebSocket>>(std::move(io), std::move(opened->tls),
                                                                    std::move(tls), id, std::move(sender), options,
                                                                    std::move(router));
            impl->start();
            session = std::move(impl);
        }
        return std::shared_ptr<WebSocketConnection>(new WebSocketConnection(std::move(session)));
    } catch (const std::exception& e) {
        return std::unexpected(Error::text(e.what(), TextSource::Io));
    }
}

WebSocketConnection::SendStatus WebSocketConnection::send_message(std::string text) {
    return session_->send_message(std::move(text));
}

void WebSocketConnection::shutdown() { session_->shutdown(); }

bool WebSocketConnection::wait_closed(std::chrono::nanoseconds timeout) { return session_->wait_closed(timeout); }

std::weak_ptr<CallerReading> WebSocketConnection::caller_reading() const { return session_->caller_reading(); }

WebSocketConnection::~WebSocketConnection() { SDK_LOG_INFO(kTarget, "dropping websocket connection"); }

}  // namespace sdk_core::transport

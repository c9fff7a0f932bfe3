// One open WebSocket to the trading gateway.
//
// The WebSocket library opens it; afterwards the connection reads and writes its socket
// itself, over plain TCP or through the TLS session bound to it. Its one I/O thread
// (`msg_dispatching_loop`) reads every message while no caller does and hands texts on at
// once (first to the reply router, when there is one, then to the transport-loop channel),
// and keeps the connection alive: a Ping every keep-alive period, each checked for its Pong
// after the pong deadline; two misses in a row end the connection. A caller that waits for
// its reply reads the socket itself while no other caller does (the I/O thread stands aside
// meanwhile), so a reply wakes nobody but its caller. Callers write their own frames, each
// whole, the first one to find the socket free writing what the others queued meanwhile.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel.hpp"
#include "error.hpp"
#include "transport/reply_slot.hpp"
#include "transport/url.hpp"

namespace sdk_core::transport {

class ConnectionSession;

// What the I/O thread hands to the connector's message-handling thread.
struct TransportMessage {
    enum class Kind : std::uint8_t {
        Text,        // one message from the gateway
        Shutdown,    // the connection is finished
        PongMissed,  // a Ping went unanswered
        Stop,        // the connector asks the message-handling thread to stop
    };
    Kind kind = Kind::Text;
    std::string text;
    std::any read;  // what the reply router made of the text, when it read it: read once

    static TransportMessage of_text(std::string t, std::any r = {}) { return {Kind::Text, std::move(t), std::move(r)}; }
    static TransportMessage of(Kind k) { return {k, {}, {}}; }
};

using TransportSender = channel::Sender<TransportMessage>;
using TransportReceiver = channel::Receiver<TransportMessage>;

struct ConnectionOptions {
    std::chrono::nanoseconds ping_interval = std::chrono::seconds(30);
    std::chrono::nanoseconds pong_deadline = std::chrono::seconds(5);  // after each Ping
    // Ping and Pong times are counted in whole units since the opening, which counts as a
    // Pong: a Pong in the same unit as a Ping, or later, answers it.
    std::chrono::nanoseconds keepalive_clock_unit = std::chrono::seconds(1);
    std::chrono::nanoseconds connect_timeout = std::chrono::seconds(10);  // per address
    std::chrono::nanoseconds handshake_timeout = std::chrono::seconds(30);
    // How long a shutdown waits for the gateway's Close before it cuts the socket.
    std::chrono::nanoseconds close_timeout = std::chrono::seconds(3);
    // How long one frame waits for room in a full socket before the write fails.
    std::chrono::nanoseconds write_stall_limit = std::chrono::seconds(10);
};

// Offered every text the connection reads, in order, before the transport-loop channel gets
// it; true when it has dealt with the text itself. Otherwise what it put in `read` goes on
// with the text. Runs on the reading thread (the I/O thread or a waiting caller): it must
// neither block nor throw.
using ReplyRouter = std::function<bool(std::string_view text, std::any& read)>;

class WebSocketConnection {
public:
    enum class SendStatus : std::uint8_t {
        // Written, or taken by the caller writing the socket at the time: the frame goes out
        // whole, or the connection ends (a frame cut part-way ends it too) and the
        // transport-loop channel gets `Shutdown`.
        Sent,
        NotSent,  // refused, nothing written: the connection is closed or closing
    };

    // Opens the connection and starts its I/O thread, which hands what it reads to `router`
    // and, what the router leaves, to `sender`. Nothing runs when this fails.
    static Result<std::shared_ptr<WebSocketConnection>> connect(const Url& url, std::optional<std::uint32_t> id,
                                                                TransportSender sender,
                                                                const ConnectionOptions& options = {},
                                                                ReplyRouter router = {});

    // Sends the text as one text message, written by the calling thread, or by the caller
    // writing the socket at the time; never waits for another thread.
    SendStatus send_message(std::string text);

    // Starts the closing handshake and stops the keep-alive; returns at once. The socket is
    // cut when the gateway has not closed it within the close time-out.
    void shutdown();

    // Waits until the I/O thread has ended, at most `timeout`; true when it has.
    bool wait_closed(std::chrono::nanoseconds timeout);

    // The reading a waiting caller may do itself; none when the connection offers none.
    [[nodiscard]] std::weak_ptr<CallerReading> caller_reading() const;

    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

private:
    explicit WebSocketConnection(std::shared_ptr<ConnectionSession> session) : session_(std::move(session)) {}
    std::shared_ptr<ConnectionSession> session_;
};

// The debug form of an optional connection id: "None" or "Some(<n>)".
[[nodiscard]] std::string connection_id_text(std::optional<std::uint32_t> id);

}  // namespace sdk_core::transport

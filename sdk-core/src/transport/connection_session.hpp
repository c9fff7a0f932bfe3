// What a connection's session does, whichever way it moves its bytes, and the I/O threads
// that run sessions.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "transport/websocket_connection.hpp"

namespace sdk_core::transport {

class ConnectionSession {
public:
    virtual ~ConnectionSession() = default;
    virtual WebSocketConnection::SendStatus send_message(std::string text) = 0;
    virtual void shutdown() = 0;
    virtual bool wait_closed(std::chrono::nanoseconds timeout) = 0;
    virtual std::weak_ptr<CallerReading> caller_reading() = 0;
    virtual void run_io() noexcept = 0;   // the body of the I/O thread
    virtual void stop_io() noexcept = 0;  // ends it soon, from any thread; nothing more is sent or reported
};

// Starts the session's I/O thread, which holds the session until it ends. A process that
// exits with a connection open stops those threads, and waits (bounded) until they have
// ended, before the exit handlers free what they use.
void start_io_thread(const std::shared_ptr<ConnectionSession>& session);

class Wire;

// A session that reads and writes its socket itself, through `wire`, and its I/O thread.
// `early` holds the bytes that came after the opening handshake's answer.
[[nodiscard]] std::shared_ptr<ConnectionSession> make_direct_session(std::unique_ptr<Wire> wire, std::string early,
                                                                     std::optional<std::uint32_t> id,
                                                                     TransportSender sender,
                                                                     const ConnectionOptions& options,
                                                                     ReplyRouter router);

}  // namespace sdk_core::transport

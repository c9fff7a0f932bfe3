// How a connection that reads and writes its socket itself moves bytes: straight on the
// TCP socket, or through the TLS session bound to it. Either way the socket stays open
// until the wire is gone, so a thread may poll its descriptor at any time.
#pragma once

#include <poll.h>
#include <sys/uio.h>

#include <chrono>
#include <memory>
#include <span>

#include <boost/asio/io_context.hpp>

#include "transport/base_websocket_client.hpp"
#include "transport/socket_writer.hpp"
#include "transport/tls_stream.hpp"

namespace sdk_core::transport {

class Wire {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Wire() = default;

    [[nodiscard]] virtual int fd() = 0;
    // Reads what is there without waiting for the socket.
    virtual IoStep read(std::span<char> into) = 0;
    // Whether a read that filled less than it was given leaves nothing more to read until the
    // socket is readable again.
    [[nodiscard]] virtual bool short_read_drains() const = 0;
    // The next read asks the socket again, even right after a short read from it: the socket
    // may still hold the peer's end, which a short read of what came before leaves behind.
    virtual void forget_short_read() {}
    // Writes the pieces in order, waiting for room through `wait_for_room` at most until
    // `deadline`; the bytes written: all of them unless the connection failed. The pieces are
    // used up. A read may run inside the wait, on the same thread.
    virtual std::size_t write(std::span<iovec> pieces, Clock::time_point deadline, const RoomWait& wait_for_room) = 0;
    // After a clean closing handshake: the layer below says goodbye if it can without waiting.
    virtual void say_goodbye() noexcept {}
};

// The wires of opened WebSockets (with the I/O context their sockets belong to); from now on
// nothing else reads or writes them.
[[nodiscard]] std::unique_ptr<Wire> make_wire(std::unique_ptr<boost::asio::io_context> io,
                                              std::unique_ptr<PlainWebSocket> ws);
[[nodiscard]] std::unique_ptr<Wire> make_wire(std::unique_ptr<boost::asio::io_context> io,
                                              std::unique_ptr<TlsWebSocket> ws,
                                              std::shared_ptr<boost::asio::ssl::context> tls);

// Waits until one of `fds` is ready, at most until `deadline`; false when the time ran out
// or the wait failed.
bool wait_ready(std::span<pollfd> fds, Wire::Clock::time_point deadline);

// Waits until the socket is ready for `events` (POLLIN, POLLOUT), at most until `deadline`.
bool wait_for_socket(int fd, short events, Wire::Clock::time_point deadline);

}  // namespace sdk_core::transport

// Writes whole runs of bytes onto one TCP socket, from any thread, one run at a time.
//
// Callers write their frames straight onto the socket under this writer's lock, so a call
// wakes no other thread on its way out; the WebSocket layer's own frames (Pings, Pong
// answers, the Close) go through the same lock, so no two frames ever interleave. Closing
// the socket also takes the lock: a write never meets a closed or reused descriptor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <sys/uio.h>

namespace sdk_core::transport {

class SocketWriter {
public:
    enum class Outcome : std::uint8_t {
        Whole,    // every byte went out
        Refused,  // nothing went out: the writer is closed, or closed to messages
        Failed,   // nothing went out: the socket failed or stayed full
        Cut,      // part went out: the connection cannot be used any more
    };

    // `stall_limit` bounds how long one run waits for room in a full socket.
    SocketWriter(int fd, std::chrono::nanoseconds stall_limit) : fd_(fd), stall_limit_(stall_limit) {}

    // Writes the pieces as one run. After a failed or cut run the writer refuses every
    // later one.
    Outcome write(std::span<iovec> pieces);

    enum class Opcode : std::uint8_t { Text = 0x1, Close = 0x8, Ping = 0x9, Pong = 0xA };

    // Writes one masked, unfragmented frame; the payload is masked in place. Text frames are
    // refused once `stop_messages` has run; the WebSocket layer's own frames still go.
    Outcome write_frame(Opcode opcode, std::string& payload);
    Outcome write_text_message(std::string& text) { return write_frame(Opcode::Text, text); }

    // Refuses every later text message; the WebSocket layer's own frames (the Close) still go.
    void stop_messages();

    // Refuses every later run, then runs `close` (which closes the socket) under the lock.
    void close(const std::function<void()>& close);

private:
    Outcome write_locked(std::span<iovec> pieces);

    std::mutex mutex_;
    const int fd_;
    const std::chrono::nanoseconds stall_limit_;
    bool open_ = true;
    bool messages_open_ = true;
};

}  // namespace sdk_core::transport

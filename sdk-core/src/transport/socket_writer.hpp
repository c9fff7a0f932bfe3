// Writes WebSocket frames onto one connection's wire, from any thread, each frame whole.
//
// The first caller that finds the writer idle writes its frame, and then every frame the
// other callers queued meanwhile, in one system call per batch; those callers return at
// once. No caller waits for another's write, no frame is cut by another, and frames go out
// in the order they were taken. A failed or cut write closes the writer, whichever frame it
// was writing and whoever queued it: the connection cannot be used any more, so the writer
// tells its owner, who ends it, and its end is what every caller hears.
//
// A write that finds the socket full waits for room through the owner's wait, which reads
// what comes meanwhile. Pongs queued behind a write at work are kept to the latest: it
// answers every Ping before it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <sys/uio.h>

namespace sdk_core::transport {

class Wire;

// How a write waits for room in a full socket: true once the socket may take more, false when
// `deadline` has passed or the connection has ended.
using RoomWait = std::function<bool(std::chrono::steady_clock::time_point deadline)>;

// A fresh, unpredictable masking key: four bytes of the cryptographic generator.
[[nodiscard]] bool take_mask_key(unsigned char* key);

class SocketWriter {
public:
    enum class Outcome : std::uint8_t {
        Whole,    // the frame went out whole, or was taken by the writer at work
        Refused,  // nothing went out: the writer is closed, or closed to messages
        Failed,   // nothing went out: the socket failed or stayed full
        Cut,      // part went out: the connection cannot be used any more
    };
    enum class Opcode : std::uint8_t { Text = 0x1, Close = 0x8, Ping = 0x9, Pong = 0xA };

    // `stall_limit` bounds how long one batch waits for room in a full socket, through
    // `wait_for_room`. `broken` runs, outside the writer's lock, once a failed or cut write
    // has closed the writer.
    SocketWriter(Wire& wire, std::chrono::nanoseconds stall_limit, RoomWait wait_for_room, std::function<void()> broken)
        : wire_(wire),
          stall_limit_(stall_limit),
          wait_for_room_(std::move(wait_for_room)),
          broken_(std::move(broken)) {}

    // Writes one masked, unfragmented frame. Text frames are refused once `stop_messages` has
    // run; the WebSocket layer's own frames still go.
    Outcome write_frame(Opcode opcode, std::string payload);
    Outcome write_text_message(std::string text) { return write_frame(Opcode::Text, std::move(text)); }
    // Writes one frame of `opcode` for each payload, in order, in one batch: a flood of Pings
    // read in one pass is answered with one system call rather than one a Pong.
    Outcome write_frames(Opcode opcode, std::vector<std::string> payloads);

    // Refuses every later text message; the WebSocket layer's own frames (the Close) still go.
    void stop_messages();

    // Refuses every later frame, drops the queued ones, then runs `close` under the lock.
    void close(const std::function<void()>& close);

    struct Frame {
        std::array<unsigned char, 14> header{};
        std::size_t header_size = 0;
        std::string payload;  // masked
    };

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Writes frames made by the caller, or queues them behind the writer at work.
    Outcome write_made(Opcode opcode, std::span<Frame> frames);
    // Writes the frames; the bytes written, all of them unless the socket failed.
    std::size_t write_batch(std::vector<Frame>& frames);

    std::mutex mutex_;
    Wire& wire_;
    const std::chrono::nanoseconds stall_limit_;
    const RoomWait wait_for_room_;
    const std::function<void()> broken_;
    bool open_ = true;
    bool messages_open_ = true;
    bool writing_ = false;        // a caller is writing: frames taken now go to `queued_`
    std::vector<Frame> queued_;   // under the lock
    std::size_t queued_pong_ = kNone;  // the index of the Pong in `queued_`, if one is there
    std::vector<Frame> batch_;    // the writer's own, outside the lock
    std::vector<iovec> pieces_;   // the writer's own
};

}  // namespace sdk_core::transport

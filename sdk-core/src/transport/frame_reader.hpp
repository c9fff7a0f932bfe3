// Reads the frames a WebSocket server sends, from bytes in whatever pieces they arrive.
//
// Whole messages (fragments joined) and control frames come out in order. A frame that
// arrives whole in one piece is handed out in place, without a copy. Frames from a server
// are never masked; a masked frame, reserved bits, an unknown opcode, a control frame that
// is fragmented or longer than 125 bytes, a continuation out of place and a message over the
// size limit are protocol violations: the connection cannot go on after one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sdk_core::transport {

class FrameReader {
public:
    enum class Kind : std::uint8_t { Text, Binary, Ping, Pong, Close };
    enum class Outcome : std::uint8_t {
        Ok,        // every whole frame was handed out; the rest waits for more bytes
        Stopped,   // the handler asked to stop; the remaining bytes were dropped
        Violation, // the bytes break the protocol: see `violation()`
    };
    // Gets each message or control frame; the payload is valid during the call only.
    // Returns false to stop reading.
    using Handler = std::function<bool(Kind, std::string_view payload)>;

    explicit FrameReader(std::size_t max_message_bytes) : max_message_bytes_(max_message_bytes) {}

    Outcome feed(std::string_view bytes, const Handler& handler);

    // What broke the protocol, after `Violation`.
    [[nodiscard]] const std::string& violation() const { return violation_; }

private:
    // Reads whole frames from the front of `bytes`; returns how many bytes they took.
    std::size_t read_frames(std::string_view bytes, const Handler& handler, Outcome& outcome);
    Outcome fail(std::string text);

    const std::size_t max_message_bytes_;
    std::string partial_;    // the start of a frame not yet whole
    std::size_t incomplete_frame_bytes_ = 0;  // its whole size, once its header is in
    std::string fragments_;  // the fragments of a message not yet whole
    bool in_message_ = false;
    Kind message_kind_ = Kind::Text;
    std::string violation_;
};

}  // namespace sdk_core::transport

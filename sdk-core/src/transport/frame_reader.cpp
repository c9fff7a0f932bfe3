/*
 * Splits the bytes a WebSocket server sends into frames and hands each whole message or control
 * frame to a handler. feed reads frames straight from the caller's bytes, or from partial_ when an
 * earlier call left a frame unfinished. read_frames checks each header, then calls the handler,
 * gathers fragments in fragments_, or stops at a frame that is not yet whole. Once a violation is
 * recorded, every later feed returns Violation at once.
 */
#include "transport/frame_reader.hpp"

namespace sdk_core::transport {
namespace {

constexpr std::size_t kKeptCapacity = 1U << 20;  // larger buffers are let go once used

// Casts through unsigned char so that bytes of 0x80 and above read as 128 to 255 rather than as
// negative values in the bit tests.
unsigned byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

void let_go_if_large(std::string& buffer) {
    if (buffer.capacity() > kKeptCapacity) {
        // Swapping with an empty string releases the storage; clear alone keeps the capacity for
        // reuse.
        std::string().swap(buffer);
    } else {
        buffer.clear();
    }
}

}  // namespace

FrameReader::Outcome FrameReader::feed(std::string_view bytes, const Handler& handler) {
    // After a violation the reader is finished, and new bytes are not looked at.
    if (!violation_.empty()) return Outcome::Violation;
    Outcome outcome = Outcome::Ok;
    // Reset so that a size left from an earlier call is not reserved when the leftover's own
    // header is still incomplete.
    incomplete_frame_bytes_ = 0;
    if (partial_.empty()) {
        // With nothing left over, frames are read in place, so the handler sees views into the
        // caller's bytes without a copy.
        const std::size_t used = read_frames(bytes, handler, outcome);
        // Leftover bytes are kept only on Ok; after Stopped or Violation they are dropped.
        if (outcome == Outcome::Ok && used < bytes.size()) {
            // Room for the whole frame at once, rather than growing piece by piece.
            partial_.reserve(incomplete_frame_bytes_);
            partial_.assign(bytes.substr(used));
        }
        return outcome;
    }
    partial_.append(bytes);
    // The handler's views point into partial_ here, which is not changed until read_frames
    // returns.
    const std::size_t used = read_frames(partial_, handler, outcome);
    if (outcome == Outcome::Ok && used < partial_.size()) {
        // Drops only the consumed frames, so the unfinished one moves to the front.
        partial_.erase(0, used);
        partial_.reserve(incomplete_frame_bytes_);
    } else {
        // Reached when every byte was used, or on Stopped or Violation; the buffer is emptied in
        // each case.
        let_go_if_large(partial_);
    }
    return outcome;
}

FrameReader::Outcome FrameReader::fail(std::string text) {
    violation_ = std::move(text);
    return Outcome::Violation;
}

// Returns the offset just past the last consumed frame; on a violation or an unfinished frame this
// is the start of that frame, and outcome tells the two apart.
std::size_t FrameReader::read_frames(std::string_view bytes, const Handler& handler, Outcome& outcome) {
    std::size_t at = 0;
    for (;;) {
        const std::string_view rest = bytes.substr(at);
        if (rest.size() < 2) return at;
        const unsigned b0 = byte_at(rest, 0);
        const unsigned b1 = byte_at(rest, 1);
        // Mask and reserved bits are checked from the first two bytes, before waiting for any
        // extended length.
        if ((b1 & 0x80u) != 0) return outcome = fail("masked frame from the server"), at;
        if ((b0 & 0x70u) != 0) return outcome = fail("reserved bits set"), at;
        const bool fin = (b0 & 0x80u) != 0;
        const unsigned opcode = b0 & 0x0Fu;
        const unsigned len7 = b1 & 0x7Fu;
        // A 7-bit length of 126 adds a 2-byte big-endian length, and 127 adds an 8-byte one. For
        // example, 0x7E then 0x01 0x2C gives a 4-byte header and a length of 300.
        const std::size_t header = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0);
        if (rest.size() < header) return at;
        std::uint64_t length = len7;
        if (len7 >= 126) {
            length = 0;
            for (std::size_t k = 2; k < header; ++k) length = (length << 8) | byte_at(rest, k);
        }

        // A continuation (opcode 0) keeps the kind of the message it continues.
        Kind kind = message_kind_;
        switch (opcode) {
            case 0x0: break;
            case 0x1: kind = Kind::Text; break;
            case 0x2: kind = Kind::Binary; break;
            case 0x8: kind = Kind::Close; break;
            case 0x9: kind = Kind::Ping; break;
            case 0xA: kind = Kind::Pong; break;
            // The comma expression stores Violation in outcome and returns at, the start of this
            // frame.
            default: return outcome = fail("unknown opcode " + std::to_string(opcode)), at;
        }
        // Control frames may arrive between fragments and leave the message state untouched.
        const bool control = (opcode & 0x8u) != 0;
        if (control && (!fin || length > 125)) return outcome = fail("fragmented or oversized control frame"), at;
        if (!control) {
            if (opcode == 0 && !in_message_) return outcome = fail("continuation frame without a message"), at;
            if (opcode != 0 && in_message_) return outcome = fail("new message before the last one ended"), at;
            const std::size_t so_far = opcode == 0 ? fragments_.size() : 0;
            // Subtracting avoids overflow with a 64-bit length. so_far never exceeds the limit,
            // because each earlier fragment passed this check. With a limit of 100 and 60 bytes
            // gathered, a next length of 41 fails, since 41 > 40. The check runs once the header
            // is in, before the payload arrives.
            if (length > max_message_bytes_ - so_far) return outcome = fail("message too big"), at;
        }
        // The frame stays unconsumed and is read again, checks included, on the next call; its
        // full size lets feed reserve room for it.
        if (rest.size() - header < length) {
            incomplete_frame_bytes_ = header + static_cast<std::size_t>(length);
            return at;
        }

        const std::string_view payload = rest.substr(header, static_cast<std::size_t>(length));
        at += header + payload.size();
        bool go_on = true;
        // Control frames and unfragmented messages go out in place; a first fragment starts
        // fragments_, and continuations append to it.
        if (control || (opcode != 0 && fin)) {
            go_on = handler(kind, payload);
        } else if (opcode != 0) {
            in_message_ = true;
            message_kind_ = kind;
            fragments_.assign(payload);
        } else {
            fragments_.append(payload);
            if (fin) {
                in_message_ = false;
                go_on = handler(message_kind_, fragments_);
                // The handler's view is done once it returns, so the buffer can be cleared or
                // freed.
                let_go_if_large(fragments_);
            }
        }
        // Frames after this one are not read.
        if (!go_on) {
            outcome = Outcome::Stopped;
            return at;
        }
    }
}

}  // namespace sdk_core::transport

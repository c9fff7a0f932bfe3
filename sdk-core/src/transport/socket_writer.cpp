/*
 * Builds masked client WebSocket frames and writes them so that only one caller writes at a time.
 * Each public write makes its frames outside the lock. write_made then either queues the frames
 * behind the caller already writing, or makes this caller the writer. The writer sends its own
 * frames and then drains whatever gathered in queued_, batch by batch, each batch in one vectored
 * write through write_batch. A short write closes the writer, empties the queue and reports
 * through broken_ once the lock is released.
 */
#include "transport/socket_writer.hpp"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <openssl/rand.h>

#include "transport/wire.hpp"

namespace sdk_core::transport {
namespace {

// Counts forks, so that a child never repeats the keys its parent has yet to use.
std::atomic<unsigned> g_forks{0};

}  // namespace

// Four bytes from the generator, drawn per thread a block at a time: one call into the
// generator (and its locks) serves many frames.
bool take_mask_key(unsigned char* key) {
    // The handler is registered once per process and runs in each forked child, bumping the count
    // there, so the child's block no longer matches and is redrawn before its first key.
    static std::once_flag fork_watch;
    std::call_once(fork_watch, [] { pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); }); });
    struct Block {
        std::array<unsigned char, 512> bytes{};
        std::size_t next = 512;
        unsigned forks = 0;
    };
    // Each block holds 128 keys, four bytes apiece out of 512; a new block starts with next at the
    // end, so the first call draws.
    thread_local Block block;
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (block.next == block.bytes.size() || block.forks != forks) {
        // On failure the block is left as it was, so the next call tries to draw again rather than
        // handing out used bytes.
        if (RAND_bytes(block.bytes.data(), static_cast<int>(block.bytes.size())) != 1) return false;
        block.next = 0;
        block.forks = forks;
    }
    std::memcpy(key, block.bytes.data() + block.next, 4);
    block.next += 4;
    return true;
}

namespace {

using Clock = std::chrono::steady_clock;

// FIN and the opcode, the masked length and a fresh unpredictable key, as the protocol asks
// of a client; the payload is masked in place.
bool make_frame(SocketWriter::Opcode opcode, SocketWriter::Frame& frame) {
    auto& header = frame.header;
    std::size_t size = 0;
    header[size++] = static_cast<unsigned char>(0x80u | static_cast<unsigned>(opcode));
    const std::uint64_t length = frame.payload.size();
    // The length takes one of three forms, each with the mask bit set: a 300-byte payload gives
    // 0xFE, then 0x01 0x2C, then the four key bytes, so header_size is 8; the 127 form with eight
    // length bytes fills all 14 header bytes.
    if (length < 126) {
        header[size++] = static_cast<unsigned char>(0x80u | length);
    } else if (length <= 0xFFFF) {
        header[size++] = 0x80u | 126u;
        for (int shift = 8; shift >= 0; shift -= 8) header[size++] = static_cast<unsigned char>(length >> shift);
    } else {
        header[size++] = 0x80u | 127u;
        for (int shift = 56; shift >= 0; shift -= 8) header[size++] = static_cast<unsigned char>(length >> shift);
    }
    unsigned char* key = header.data() + size;
    if (!take_mask_key(key)) return false;
    frame.header_size = size + 4;
    // Eight bytes at a time (the key twice over), then the rest.
    auto& text = frame.payload;
    std::uint32_t key32 = 0;
    std::memcpy(&key32, key, 4);
    // The key bytes sit in memory in the same order as the payload bytes loaded into word, so byte
    // j of each word meets key byte j mod 4 whatever the byte order; i stays a multiple of 8, so
    // the tail carries the key cycle on with i & 3.
    const std::uint64_t key64 = (std::uint64_t{key32} << 32U) | key32;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        word ^= key64;
        std::memcpy(text.data() + i, &word, 8);
    }
    for (; i < text.size(); ++i) text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ key[i & 3u]);
    return true;
}

std::size_t frame_size(const SocketWriter::Frame& f) { return f.header_size + f.payload.size(); }

}  // namespace

SocketWriter::Outcome SocketWriter::write_frame(Opcode opcode, std::string payload) {
    Frame frame{{}, 0, std::move(payload)};
    if (!make_frame(opcode, frame)) return Outcome::Failed;
    return write_made(opcode, std::span(&frame, 1));
}

SocketWriter::Outcome SocketWriter::write_frames(Opcode opcode, std::vector<std::string> payloads) {
    std::vector<Frame> frames;
    frames.reserve(payloads.size());
    for (auto& payload : payloads) {
        frames.push_back(Frame{{}, 0, std::move(payload)});
        if (!make_frame(opcode, frames.back())) return Outcome::Failed;
    }
    // With no payloads there is nothing to write, and the lock is never taken.
    return frames.empty() ? Outcome::Whole : write_made(opcode, frames);
}

SocketWriter::Outcome SocketWriter::write_made(Opcode opcode, std::span<Frame> frames) {
    // Only the caller's own bytes are counted here: the first batch holds just its frames, so this
    // decides whether they went out.
    std::size_t own = 0;
    for (const auto& f : frames) own += frame_size(f);

    std::unique_lock lock(mutex_);
    if (!open_ || (opcode == Opcode::Text && !messages_open_)) return Outcome::Refused;
    if (writing_) {  // the writer at work writes them next
        if (opcode != Opcode::Pong) {
            for (auto& f : frames) queued_.push_back(std::move(f));
        } else if (queued_pong_ != kNone) {
            queued_[queued_pong_] = std::move(frames.back());  // the latest Pong answers the Pings before it
        } else {
            queued_pong_ = queued_.size();
            queued_.push_back(std::move(frames.back()));
        }
        return Outcome::Whole;
    }
    writing_ = true;
    for (auto& f : frames) batch_.push_back(std::move(f));
    std::size_t batch_bytes = own;
    Outcome outcome = Outcome::Whole;
    bool broken = false;
    for (bool first = true;; first = false) {
        // The lock is let go for the system call so others can queue meanwhile; batch_ and pieces_
        // are touched only by the one caller that set writing_.
        lock.unlock();
        const std::size_t written = write_batch(batch_);
        batch_.clear();
        lock.lock();
        if (written < batch_bytes) {
            broken = open_;  // not closed by the owner meanwhile
            open_ = false;
            queued_.clear();
            queued_pong_ = kNone;
            // Only the first batch decides this caller's outcome: a later batch carries other
            // callers' frames, so its failure leaves this caller at Whole. Writing 0 bytes gives
            // Failed, and writing part of own gives Cut.
            if (first) outcome = written == 0 ? Outcome::Failed : written < own ? Outcome::Cut : Outcome::Whole;
            break;
        }
        // A close by the owner stops the drain after the batch in flight.
        if (queued_.empty() || !open_) break;
        batch_.swap(queued_);
        // The swapped queue is now batch_, so the old Pong index would point into the wrong
        // vector.
        queued_pong_ = kNone;
        batch_bytes = 0;
        for (const auto& f : batch_) batch_bytes += frame_size(f);
    }
    writing_ = false;
    lock.unlock();
    // Outside the lock, so broken_ may itself call close or write without deadlocking on the
    // non-recursive mutex_.
    if (broken) broken_();
    return outcome;
}

std::size_t SocketWriter::write_batch(std::vector<Frame>& frames) {
    pieces_.clear();
    for (auto& f : frames) {
        pieces_.push_back(iovec{f.header.data(), f.header_size});
        if (!f.payload.empty()) pieces_.push_back(iovec{f.payload.data(), f.payload.size()});
    }
    // Each batch gets its own stall deadline, counted from the start of its write.
    return wire_.write(pieces_, Clock::now() + stall_limit_, wait_for_room_);
}

void SocketWriter::stop_messages() {
    std::lock_guard lock(mutex_);
    messages_open_ = false;
}

void SocketWriter::close(const std::function<void()>& close) {
    std::vector<Frame> dropped;  // freed outside the lock
    std::lock_guard lock(mutex_);
    open_ = false;
    dropped.swap(queued_);
    queued_pong_ = kNone;
    // Runs under the lock, so no write_made can start or queue while it works; a batch already in
    // its system call may still finish.
    close();
}

}  // namespace sdk_core::transport

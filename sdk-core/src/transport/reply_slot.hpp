// The one reply a call waits for, and the waiting end the caller holds.
//
// A slot is filled once, by whoever reads the reply (or ends the connection), and emptied
// once, by the caller. A caller may read the socket itself while it waits: then a reply that
// another thread puts in its slot also signals the descriptor it waits on beside the socket.
// A caller waiting while another reads may be called to take the reading over.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "channel.hpp"
#include "error.hpp"
#include "json/document.hpp"

namespace sdk_core::transport {

using ReplyItem = Result<json::Document>;  // a reply body, or ConnectionClosed

class ReplySlot {
public:
    enum class Put : std::uint8_t { Delivered, WaiterGone, NotWaiting };

    // Puts the reply; it is dropped when the caller has let go or the slot is done.
    Put put(ReplyItem item);
    // No reply will come: the caller's wait ends.
    void close();

    // The reply, once; afterwards, or once closed, Disconnected.
    std::expected<ReplyItem, channel::RecvError> take_until(std::chrono::steady_clock::time_point deadline);
    std::expected<ReplyItem, channel::RecvError> try_take();

    // While `fd` is set (not -1), a put or close also writes to it (an eventfd). Returns
    // whether the slot is ready already, checked in the same step.
    bool signal_fd(int fd);

    // Filled or done.
    [[nodiscard]] bool ready() const noexcept { return (word_.load(std::memory_order_acquire) & kReady) != 0; }

    // Wakes the caller waiting in `wait_ready_or_called`, or ends its next such wait at once.
    void call();
    enum class Wake : std::uint8_t { Ready, Called, Timeout };
    // Sleeps until the slot is ready, the caller is called (the call is then used up) or the
    // deadline passes.
    Wake wait_ready_or_called(std::chrono::steady_clock::time_point deadline);

    // The caller lets go: a later put is refused.
    void abandon();

private:
    enum class State : std::uint8_t { Waiting, Filled, Done };
    std::expected<ReplyItem, channel::RecvError> take_locked();
    void signal_locked();
    void wake_caller(std::uint32_t bit);
    std::uint32_t sleep_until(std::uint32_t bits, std::chrono::steady_clock::time_point deadline);

    std::mutex mutex_;
    // What the caller sleeps on (a futex word): ready once the slot is filled or done, called
    // once asked to read; sleeping while the caller sleeps on it.
    enum Word : std::uint32_t { kSleeping = 1, kReady = 2, kCalled = 4 };
    std::atomic<std::uint32_t> word_{0};
    std::optional<ReplyItem> item_;
    State state_ = State::Waiting;
    bool caller_waits_ = true;
    int signal_fd_ = -1;
};

// A connection whose socket a waiting caller may read itself.
class CallerReading {
public:
    virtual ~CallerReading() = default;
    // Reads the socket on the calling thread, handing every message on as the connection's
    // own reading would, until `slot` is ready, the deadline passes, or the connection ends.
    // While another caller reads, waits until `slot` is ready, the deadline passes, or the
    // reading is handed to this caller.
    virtual void read_until_ready(const std::shared_ptr<ReplySlot>& slot, std::chrono::steady_clock::time_point deadline) = 0;
};

// The caller's end of one reply.
class ReplyReceiver {
public:
    ReplyReceiver() = default;
    ReplyReceiver(std::shared_ptr<ReplySlot> slot, std::weak_ptr<CallerReading> reading)
        : slot_(std::move(slot)), reading_(std::move(reading)) {}
    ReplyReceiver(ReplyReceiver&& other) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&& other) noexcept {
        if (this != &other) {
            release();
            slot_ = std::move(other.slot_);
            reading_ = std::move(other.reading_);
        }
        return *this;
    }
    ~ReplyReceiver() { release(); }

    // Waits at most the time-out; Timeout, or Disconnected once the reply was taken or will
    // never come.
    std::expected<ReplyItem, channel::RecvError> recv_timeout(std::chrono::nanoseconds timeout);
    std::expected<ReplyItem, channel::RecvError> try_recv();

private:
    void release() noexcept {
        if (slot_) slot_->abandon();
        slot_.reset();
    }
    std::shared_ptr<ReplySlot> slot_;
    std::weak_ptr<CallerReading> reading_;
};

}  // namespace sdk_core::transport

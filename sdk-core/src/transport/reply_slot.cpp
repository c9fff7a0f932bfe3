#include "transport/reply_slot.hpp"

#include <cstdint>

#include <unistd.h>

namespace sdk_core::transport {

ReplySlot::Put ReplySlot::put(ReplyItem item) {
    std::lock_guard lock(mutex_);
    if (state_ != State::Waiting) return Put::NotWaiting;
    if (!caller_waits_) return Put::WaiterGone;
    item_ = std::move(item);
    state_ = State::Filled;
    wake_locked();
    return Put::Delivered;
}

void ReplySlot::close() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Waiting) return;
    state_ = State::Done;
    wake_locked();
}

// Under the lock, so that a caller that stops waiting on the descriptor never misses it and
// the descriptor is never written after the caller took it back.
void ReplySlot::wake_locked() {
    if (signal_fd_ >= 0) {
        const std::uint64_t one = 1;
        (void)::write(signal_fd_, &one, sizeof one);
    }
    filled_.notify_one();
}

std::expected<ReplyItem, channel::RecvError> ReplySlot::take_locked() {
    if (state_ == State::Waiting) return std::unexpected(channel::RecvError::Empty);
    if (state_ == State::Done) return std::unexpected(channel::RecvError::Disconnected);
    state_ = State::Done;
    ReplyItem item = std::move(*item_);
    item_.reset();
    return item;
}

std::expected<ReplyItem, channel::RecvError> ReplySlot::take_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return state_ != State::Waiting; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        filled_.wait(lock, ready);
    } else if (!filled_.wait_until(lock, deadline, ready)) {
        return std::unexpected(channel::RecvError::Timeout);
    }
    return take_locked();
}

std::expected<ReplyItem, channel::RecvError> ReplySlot::try_take() {
    std::lock_guard lock(mutex_);
    return take_locked();
}

bool ReplySlot::signal_fd(int fd) {
    std::lock_guard lock(mutex_);
    signal_fd_ = fd;
    return state_ != State::Waiting;
}

void ReplySlot::abandon() {
    std::optional<ReplyItem> dropped;  // freed outside the lock
    std::lock_guard lock(mutex_);
    caller_waits_ = false;
    dropped.swap(item_);
}

std::expected<ReplyItem, channel::RecvError> ReplyReceiver::recv_timeout(std::chrono::nanoseconds timeout) {
    if (!slot_) return std::unexpected(channel::RecvError::Disconnected);
    const auto deadline = channel::detail::deadline_after(timeout);
    if (auto reading = reading_.lock()) reading->read_until_ready(*slot_, deadline);
    return slot_->take_until(deadline);
}

std::expected<ReplyItem, channel::RecvError> ReplyReceiver::try_recv() {
    if (!slot_) return std::unexpected(channel::RecvError::Disconnected);
    return slot_->try_take();
}

}  // namespace sdk_core::transport

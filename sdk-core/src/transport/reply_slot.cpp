#include "transport/reply_slot.hpp"

#include <climits>
#include <cstdint>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "interrupt.hpp"

namespace sdk_core::transport {
namespace {

using Clock = std::chrono::steady_clock;
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* futex_word(std::atomic<std::uint32_t>& word) { return reinterpret_cast<std::uint32_t*>(&word); }

// Sleeps while `word` holds `expected`, at most until `deadline` (the steady clock is the
// monotonic clock the kernel measures against). A wake-up, a signal or a spurious return
// just returns; the caller looks again.
void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected, Clock::time_point deadline) {
    timespec at{};
    const timespec* limit = nullptr;
    if (deadline != Clock::time_point::max()) {
        const auto since = deadline.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        at.tv_sec = static_cast<time_t>(seconds.count());
        at.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
        limit = &at;
    }
    (void)::syscall(SYS_futex, futex_word(word), FUTEX_WAIT_BITSET_PRIVATE, expected, limit, nullptr,
                    FUTEX_BITSET_MATCH_ANY);
}

void futex_wake(std::atomic<std::uint32_t>& word) {
    (void)::syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

// The caller is woken after the lock is let go, so that it does not wake only to wait for
// the lock; whoever puts or closes holds the slot, which so outlives the wake-up.
ReplySlot::Put ReplySlot::put(ReplyItem item) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Waiting) return Put::NotWaiting;
        if (!caller_waits_) return Put::WaiterGone;
        item_ = std::move(item);
        state_ = State::Filled;
        signal_locked();
    }
    wake_caller(kReady);
    return Put::Delivered;
}

void ReplySlot::close() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Waiting) return;
        state_ = State::Done;
        signal_locked();
    }
    wake_caller(kReady);
}

void ReplySlot::call() { wake_caller(kCalled); }

// Under the lock, so that a caller that stops waiting on the descriptor never misses it and
// the descriptor is never written after the caller took it back.
void ReplySlot::signal_locked() {
    if (signal_fd_ >= 0) {
        const std::uint64_t one = 1;
        (void)::write(signal_fd_, &one, sizeof one);
    }
}

// A system call only when the caller sleeps.
void ReplySlot::wake_caller(std::uint32_t bit) {
    if ((word_.fetch_or(bit, std::memory_order_acq_rel) & kSleeping) != 0) futex_wake(word_);
}

// Sleeps until one of `bits` is set in the word, at most until `deadline`: the word then,
// or 0 when the time ran out. Awake, the caller takes its sleeping mark away, so that later
// wake-ups make no system call.
std::uint32_t ReplySlot::sleep_until(std::uint32_t bits, Clock::time_point deadline) {
    for (;;) {
        std::uint32_t word = word_.load(std::memory_order_acquire);
        if ((word & bits) != 0) {
            if ((word & kSleeping) != 0) word_.fetch_and(~static_cast<std::uint32_t>(kSleeping), std::memory_order_relaxed);
            return word;
        }
        if ((word & kSleeping) == 0 &&
            !word_.compare_exchange_weak(word, word | kSleeping, std::memory_order_acquire)) {
            continue;
        }
        if (deadline != Clock::time_point::max() && Clock::now() >= deadline) {
            word_.fetch_and(~static_cast<std::uint32_t>(kSleeping), std::memory_order_relaxed);
            return 0;
        }
        futex_wait(word_, word | kSleeping, deadline);
    }
}

std::expected<ReplyItem, channel::RecvError> ReplySlot::take_locked() {
    if (state_ == State::Waiting) return std::unexpected(channel::RecvError::Empty);
    if (state_ == State::Done) return std::unexpected(channel::RecvError::Disconnected);
    state_ = State::Done;
    ReplyItem item = std::move(*item_);
    item_.reset();
    return item;
}

std::expected<ReplyItem, channel::RecvError> ReplySlot::take_until(Clock::time_point deadline) {
    if (sleep_until(kReady, deadline) == 0) return std::unexpected(channel::RecvError::Timeout);
    std::lock_guard lock(mutex_);
    return take_locked();
}

ReplySlot::Wake ReplySlot::wait_ready_or_called(Clock::time_point deadline) {
    const std::uint32_t word = sleep_until(kReady | kCalled, deadline);
    if ((word & kReady) != 0) return Wake::Ready;
    if ((word & kCalled) == 0) return Wake::Timeout;
    word_.fetch_and(~static_cast<std::uint32_t>(kCalled), std::memory_order_acq_rel);
    return Wake::Called;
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

// On a thread that may be interrupted the wait goes in slices; an interruption ends it as a
// time-out, which the caller tells apart by asking `interrupt::interrupted()`.
std::expected<ReplyItem, channel::RecvError> ReplyReceiver::recv_timeout(std::chrono::nanoseconds timeout) {
    if (!slot_) return std::unexpected(channel::RecvError::Disconnected);
    const auto deadline = channel::detail::deadline_after(timeout);
    for (;;) {
        const auto until = interrupt::slice_end(deadline);
        if (auto reading = reading_.lock()) reading->read_until_ready(slot_, until);
        auto item = slot_->take_until(until);
        if (item || item.error() != channel::RecvError::Timeout || until >= deadline || interrupt::interrupted()) {
            return item;
        }
    }
}

std::expected<ReplyItem, channel::RecvError> ReplyReceiver::try_recv() {
    if (!slot_) return std::unexpected(channel::RecvError::Disconnected);
    return slot_->try_take();
}

}  // namespace sdk_core::transport

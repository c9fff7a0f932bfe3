// In-process queues between threads: many senders, one receiver.
//
// A channel is unbounded (sending never waits) or bounded (sending waits while it is full).
// Receiving blocks, blocks up to a time limit, or only tries; it takes one value, or everything
// queued in one step. A send wakes the receiver only when the queue was empty: a receiver that
// has values queued does not wait, so a burst costs one wake-up. A channel whose senders are
// all gone is disconnected: the receiver still gets what is queued, then `Disconnected`.
// A channel whose receiver is gone refuses every send, handing the value back.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sdk_core::channel {

enum class RecvError : std::uint8_t {
    Empty,         // try_recv: nothing queued yet
    Timeout,       // recv_timeout: nothing came in time
    Disconnected,  // nothing queued and every sender is gone
};

namespace detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable readable;  // a value was queued or the last sender left
    std::condition_variable writable;  // room was made or the receiver left
    std::deque<T> queue;
    std::size_t capacity = 0;  // 0: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;

    [[nodiscard]] bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

// Deadline that never overflows the clock, however long the wait.
inline std::chrono::steady_clock::time_point deadline_after(std::chrono::nanoseconds timeout) {
    const auto now = std::chrono::steady_clock::now();
    if (timeout <= std::chrono::nanoseconds::zero()) return now;
    if (timeout >= std::chrono::steady_clock::time_point::max() - now) {
        return std::chrono::steady_clock::time_point::max();
    }
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
}

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;  // a sender of no channel: every send fails
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value, waiting for room on a full bounded channel. When the receiver is
    // gone the value comes back as the error.
    std::expected<void, T> send(T value) {
        if (!state_) return std::unexpected(std::move(value));
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
        if (!state_->receiver_alive) return std::unexpected(std::move(value));
        push(lock, std::move(value));
        return {};
    }

    // Queues the value only if that needs no wait; otherwise hands it back.
    std::expected<void, T> try_send(T value) {
        if (!state_) return std::unexpected(std::move(value));
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive || state_->full()) return std::unexpected(std::move(value));
        push(lock, std::move(value));
        return {};
    }

    // Sends, then lets go of this sender, in one step: the receiver, woken by the value,
    // never meets this sender still holding the channel.
    std::expected<void, T> send_and_release(T value) && {
        if (!state_) return std::unexpected(std::move(value));
        const auto state = std::move(state_);
        std::unique_lock lock(state->mutex);
        state->writable.wait(lock, [&] { return !state->receiver_alive || !state->full(); });
        const bool alive = state->receiver_alive;
        const bool was_empty = state->queue.empty();
        if (alive) state->queue.push_back(std::move(value));
        const bool last = --state->senders == 0;
        lock.unlock();
        if (last) {
            state->readable.notify_all();
        } else if (alive && was_empty) {
            state->readable.notify_one();
        }
        if (!alive) return std::unexpected(std::move(value));
        return {};
    }

    [[nodiscard]] bool is_connected() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t);
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> unbounded();
    explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    // Queues the value; wakes the receiver only when it may be waiting, on an empty queue.
    void push(std::unique_lock<std::mutex>& lock, T value) {
        const bool was_empty = state_->queue.empty();
        state_->queue.push_back(std::move(value));
        lock.unlock();
        if (was_empty) state_->readable.notify_one();
    }

    void release() noexcept {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;  // a receiver of no channel: always disconnected
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Waits as long as it takes; an error only when the channel is disconnected.
    std::expected<T, RecvError> recv() { return recv_until(std::chrono::steady_clock::time_point::max()); }

    // Waits at most the time-out; a zero time-out still takes what is already queued.
    std::expected<T, RecvError> recv_timeout(std::chrono::nanoseconds timeout) {
        return recv_until(detail::deadline_after(timeout));
    }

    std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        auto ready = [&] { return !state_->queue.empty() || state_->senders == 0; };
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            state_->readable.wait(lock, ready);
        } else if (!state_->readable.wait_until(lock, deadline, ready)) {
            return std::unexpected(RecvError::Timeout);
        }
        return take(lock);
    }

    // Waits as long as it takes for a value, then moves every queued value, in order, to the
    // end of `into` in one step; an error only when the channel is disconnected.
    std::expected<void, RecvError> recv_all(std::deque<T>& into) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
        if (into.empty()) {
            into.swap(state_->queue);
        } else {
            std::move(state_->queue.begin(), state_->queue.end(), std::back_inserter(into));
            state_->queue.clear();
        }
        const bool bounded = state_->capacity != 0;
        lock.unlock();
        if (bounded) state_->writable.notify_all();
        return {};
    }

    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty() && state_->senders != 0) return std::unexpected(RecvError::Empty);
        return take(lock);
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t);
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> unbounded();
    explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    std::expected<T, RecvError> take(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        const bool bounded = state_->capacity != 0;
        lock.unlock();
        if (bounded) state_->writable.notify_one();
        return value;
    }

    void release() noexcept {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto state = std::make_shared<detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that holds at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    auto state = std::make_shared<detail::State<T>>();
    state->capacity = capacity == 0 ? 1 : capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace sdk_core::channel

#include "transport/wire.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sdk_core::transport {
namespace {

using Clock = Wire::Clock;
constexpr std::size_t kReadChunk = 64U * 1024U;
constexpr std::size_t kKeptRoom = 256U * 1024U;  // the most a wire keeps between writes

// Sends the pieces in order, waiting for room through `wait` (none: no waiting) at most until
// `deadline`; the bytes sent. The pieces are used up.
std::size_t send_all(int fd, std::span<iovec> pieces, Clock::time_point deadline, const RoomWait* wait) {
    std::size_t total = 0;
    for (const auto& p : pieces) total += p.iov_len;
    std::size_t written = 0;
    std::size_t first = 0;
    while (written < total) {
        while (pieces[first].iov_len == 0) ++first;
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        message.msg_iovlen = std::min<std::size_t>(pieces.size() - first, IOV_MAX);
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            for (auto rest = static_cast<std::size_t>(n); rest > 0;) {  // past what went out
                const std::size_t step = std::min(rest, pieces[first].iov_len);
                pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + step;
                pieces[first].iov_len -= step;
                rest -= step;
                if (pieces[first].iov_len == 0) ++first;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait != nullptr && (*wait)(deadline)) continue;
        break;
    }
    return written;
}

std::size_t send_all(int fd, std::string_view bytes, Clock::time_point deadline, const RoomWait* wait) {
    iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
    return send_all(fd, std::span(&piece, 1), deadline, wait);
}

class PlainWire final : public Wire {
public:
    PlainWire(std::unique_ptr<boost::asio::io_context> io, std::unique_ptr<PlainWebSocket> ws)
        : io_(std::move(io)), ws_(std::move(ws)) {}

    int fd() override { return boost::beast::get_lowest_layer(*ws_).socket().native_handle(); }

    IoStep read(std::span<char> into) override {
        for (;;) {
            const ssize_t n = ::recv(fd(), into.data(), into.size(), MSG_DONTWAIT);
            if (n > 0) return {IoStep::Kind::Done, static_cast<std::size_t>(n), {}};
            if (n == 0) return {IoStep::Kind::Closed, 0, boost::asio::error::eof};
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStep::Kind::WantRead, 0, {}};
            return {IoStep::Kind::Failed, 0, boost::system::error_code(errno, boost::system::system_category())};
        }
    }

    bool short_read_drains() const override { return true; }

    std::size_t write(std::span<iovec> pieces, Clock::time_point deadline, const RoomWait& wait_for_room) override {
        return send_all(fd(), pieces, deadline, &wait_for_room);
    }

private:
    std::unique_ptr<boost::asio::io_context> io_;  // outlives the socket
    std::unique_ptr<PlainWebSocket> ws_;           // only its socket is used
};

// The TLS session's records pass through memory: the socket is read and written outside the
// session's lock, which covers only the work of the session itself (one thread at a time).
// Whatever the session writes goes out under the send lock, in the order it was written. A
// write that waits for room holds the send lock, never the session's: reading goes on, on
// other threads and inside the wait itself. What the session writes by itself as it reads (a
// key update, an alert) never waits: it goes out at once when no write is under way, what the
// socket does not take goes out before the next write's records, and while a write is under
// way that write sends it after its own.
class TlsWire final : public Wire {
public:
    TlsWire(std::unique_ptr<boost::asio::io_context> io, std::unique_ptr<TlsWebSocket> ws,
            std::shared_ptr<boost::asio::ssl::context> tls)
        : io_(std::move(io)),
          tls_(std::move(tls)),
          ws_(std::move(ws)),
          session_(ws_->next_layer().next_layer()),
          records_(kReadChunk) {
        session_.use_memory_bios();
    }

    int fd() override { return session_.fd(); }

    IoStep read(std::span<char> into) override {
        for (;;) {
            IoStep step;
            bool wrote = false;
            {
                std::lock_guard lock(session_mutex_);
                step = read_records(into);
                wrote = session_.take_output(answers_);
            }
            if (wrote) send_answers();  // the session answered something (a key update, an alert)
            if (step.kind != IoStep::Kind::WantRead) return step;
            // A short read from the socket took all it held: nothing more until it is readable.
            if (std::exchange(socket_drained_, false)) return step;
            // More records from the socket.
            const ssize_t n = ::recv(fd(), records_.data(), records_.size(), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return step;
            if (n < 0) return {IoStep::Kind::Failed, 0, boost::system::error_code(errno, boost::system::system_category())};
            std::lock_guard lock(session_mutex_);
            if (n == 0) {
                session_.end_input();  // the next read says whether the session ended cleanly
            } else {
                session_.put_input(std::span<const char>(records_.data(), static_cast<std::size_t>(n)));
                socket_drained_ = static_cast<std::size_t>(n) < records_.size();
            }
        }
    }

    // The session may hold more records, or have more to read from the socket.
    bool short_read_drains() const override { return false; }
    void forget_short_read() override { socket_drained_ = false; }

    // The pieces are joined first, so that a frame and its header (and a batch of frames)
    // make one record rather than one each.
    std::size_t write(std::span<iovec> pieces, Clock::time_point deadline, const RoomWait& wait_for_room) override {
        std::size_t result = 0;
        {
            std::lock_guard send(send_mutex_);
            plain_.clear();
            for (const auto& p : pieces) plain_.append(static_cast<const char*>(p.iov_base), p.iov_len);
            const std::size_t total = plain_.size();
            std::size_t before = 0;  // the records of earlier writes and answers, sent first
            {
                std::lock_guard lock(session_mutex_);
                take_answers();
                before = unsent_.size();
                for (std::size_t at = 0; at < total;) {
                    const IoStep step = session_.write_now(std::span<const char>(plain_).subspan(at));
                    if (step.kind != IoStep::Kind::Done) return 0;  // the session failed: nothing went out
                    at += step.bytes;
                }
                (void)session_.take_output(unsent_);
            }
            if (plain_.capacity() > kKeptRoom) plain_ = std::string();  // a large batch's room is not kept
            const std::size_t records = unsent_.size();
            writing_ = this;  // a read inside the wait leaves its answers to this write
            const std::size_t sent = send_all(fd(), unsent_, deadline, &wait_for_room);
            writing_ = nullptr;
            unsent_.erase(0, sent);
            // Records cut part-way cut the frames in them.
            result = sent == records ? total : sent <= before ? 0 : 1;
        }
        if (answers_left_.exchange(false)) send_answers();
        return result;
    }

    void say_goodbye() noexcept override {
        try {
            if (writing_ == this) return;  // a write is under way: no goodbye without waiting
            std::unique_lock send(send_mutex_, std::try_to_lock);
            if (!send) return;
            {
                std::lock_guard lock(session_mutex_);
                take_answers();
                session_.notify_close();
                (void)session_.take_output(unsent_);
            }
            send_unsent();
        } catch (...) {
        }
    }

private:
    // As many records as the session holds and `into` takes, in one hold of the lock (a
    // session gives one record a read). An end or failure that follows some text is kept
    // for the next read, which returns it as it came. The session is not asked when it has
    // nothing to give.
    IoStep read_records(std::span<char> into) {
        if (held_end_) return *std::exchange(held_end_, std::nullopt);
        std::size_t taken = 0;
        for (;;) {
            if (!session_.may_read()) {
                return taken == 0 ? IoStep{IoStep::Kind::WantRead, 0, {}} : IoStep{IoStep::Kind::Done, taken, {}};
            }
            IoStep step = session_.read_now(into.subspan(taken));
            if (step.kind == IoStep::Kind::Done && step.bytes > 0) {
                taken += step.bytes;
                if (taken < into.size()) continue;
            } else if (taken == 0) {
                return step;
            } else if (step.kind != IoStep::Kind::WantRead) {
                held_end_ = std::move(step);
            }
            return {IoStep::Kind::Done, taken, {}};
        }
    }

    // Under the session's lock and the send lock: the answers go behind what is unsent.
    void take_answers() {
        unsent_ += answers_;
        answers_.clear();
    }

    // Under the send lock: what the socket takes at once.
    void send_unsent() {
        {
            std::lock_guard lock(session_mutex_);
            take_answers();
        }
        unsent_.erase(0, send_all(fd(), unsent_, Clock::now(), nullptr));
    }

    // The session's answers go out now, or, while a write is under way, once it is done:
    // either that write sees the flag, or the send lock is free by the second look.
    void send_answers() {
        if (writing_ == this) {  // a read inside this thread's own write
            answers_left_.store(true);
            return;
        }
        std::unique_lock send(send_mutex_, std::try_to_lock);
        if (!send) {
            answers_left_.store(true);
            if (!send.try_lock()) return;
        }
        answers_left_.store(false);
        send_unsent();
    }

    static thread_local const TlsWire* writing_;  // the wire whose write this thread is in, if any

    std::unique_ptr<boost::asio::io_context> io_;     // outlives the socket
    std::shared_ptr<boost::asio::ssl::context> tls_;  // outlives the session
    std::unique_ptr<TlsWebSocket> ws_;                // only its TLS session is used
    TlsStream& session_;
    std::mutex session_mutex_;
    std::mutex send_mutex_;         // taken before the session's lock
    std::string unsent_;            // records to send, in order; under the send lock
    std::string answers_;           // what the session wrote as it read, behind `unsent_`; under the session's lock
    std::atomic<bool> answers_left_{false};  // answers wait for the write under way
    std::string plain_;             // the text of the records to write; under the send lock
    std::vector<char> records_;     // read from the socket; one reader at a time
    bool socket_drained_ = false;   // the reader's: its last read from the socket was short
    std::optional<IoStep> held_end_;  // the reader's: see read_records
};

thread_local const TlsWire* TlsWire::writing_ = nullptr;

}  // namespace

bool wait_ready(std::span<pollfd> fds, Clock::time_point deadline) {
    for (;;) {
        timespec limit{};
        timespec* until = nullptr;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
            const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
            limit.tv_sec = static_cast<time_t>(seconds.count());
            limit.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
            until = &limit;
        }
        const int ready = ::ppoll(fds.data(), fds.size(), until, nullptr);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool wait_for_socket(int fd, short events, Clock::time_point deadline) {
    pollfd p{fd, events, 0};
    return wait_ready(std::span(&p, 1), deadline);
}

std::unique_ptr<Wire> make_wire(std::unique_ptr<boost::asio::io_context> io, std::unique_ptr<PlainWebSocket> ws) {
    return std::make_unique<PlainWire>(std::move(io), std::move(ws));
}

std::unique_ptr<Wire> make_wire(std::unique_ptr<boost::asio::io_context> io, std::unique_ptr<TlsWebSocket> ws,
                                std::shared_ptr<boost::asio::ssl::context> tls) {
    return std::make_unique<TlsWire>(std::move(io), std::move(ws), std::move(tls));
}

}  // namespace sdk_core::transport

#include "transport/wire.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <mutex>
#include <string>

namespace sdk_core::transport {
namespace {

using Clock = Wire::Clock;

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

    std::size_t write(std::span<iovec> pieces, Clock::time_point deadline) override {
        std::size_t total = 0;
        for (const auto& p : pieces) total += p.iov_len;
        std::size_t written = 0;
        std::size_t first = 0;
        while (written < total) {
            msghdr message{};
            message.msg_iov = pieces.data() + first;
            message.msg_iovlen = std::min<std::size_t>(pieces.size() - first, IOV_MAX);
            const ssize_t n = ::sendmsg(fd(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                // Past the pieces now written.
                for (auto rest = static_cast<std::size_t>(n); rest > 0;) {
                    const std::size_t step = std::min(rest, pieces[first].iov_len);
                    pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + step;
                    pieces[first].iov_len -= step;
                    rest -= step;
                    if (pieces[first].iov_len == 0) ++first;
                }
                while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_socket(fd(), POLLOUT, deadline)) continue;
            break;
        }
        return written;
    }

private:
    std::unique_ptr<boost::asio::io_context> io_;  // outlives the socket
    std::unique_ptr<PlainWebSocket> ws_;           // only its socket is used
};

// One TLS session must not be used by two threads at once: every step takes its lock.
class TlsWire final : public Wire {
public:
    TlsWire(std::unique_ptr<boost::asio::io_context> io, std::unique_ptr<TlsWebSocket> ws,
            std::shared_ptr<boost::asio::ssl::context> tls)
        : io_(std::move(io)), tls_(std::move(tls)), ws_(std::move(ws)), session_(ws_->next_layer().next_layer()) {
        // Whatever the socket holds is taken in one read rather than a record header and
        // body at a time: a read pass goes on until the session wants the socket again, so
        // nothing waits unseen inside the session.
        SSL_set_read_ahead(session_.native_handle(), 1);
    }

    int fd() override { return session_.fd(); }

    IoStep read(std::span<char> into) override {
        std::lock_guard lock(mutex_);
        return session_.read_now(into);
    }

    // The session may hold another whole record.
    bool short_read_drains() const override { return false; }

    std::size_t write(std::span<iovec> pieces, Clock::time_point deadline) override {
        // One run of records rather than one per piece.
        gathered_.clear();
        for (const auto& p : pieces) gathered_.append(static_cast<const char*>(p.iov_base), p.iov_len);
        std::size_t written = 0;
        while (written < gathered_.size()) {
            IoStep step;
            {
                std::lock_guard lock(mutex_);
                step = session_.write_now(std::span<const char>(gathered_).subspan(written));
            }
            if (step.kind == IoStep::Kind::Done) {
                written += step.bytes;
            } else if (!step.waits() ||
                       !wait_for_socket(fd(), step.kind == IoStep::Kind::WantRead ? POLLIN : POLLOUT, deadline)) {
                break;
            }
        }
        return written;
    }

    void say_goodbye() noexcept override {
        std::lock_guard lock(mutex_);
        session_.notify_close();
    }

private:
    std::unique_ptr<boost::asio::io_context> io_;     // outlives the socket
    std::shared_ptr<boost::asio::ssl::context> tls_;  // outlives the session
    std::unique_ptr<TlsWebSocket> ws_;                // only its TLS session is used
    TlsStream& session_;
    std::mutex mutex_;
    std::string gathered_;  // the writer's, one writer at a time
};

}  // namespace

bool wait_for_socket(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

std::unique_ptr<Wire> make_wire(std::unique_ptr<boost::asio::io_context> io, std::unique_ptr<PlainWebSocket> ws) {
    return std::make_unique<PlainWire>(std::move(io), std::move(ws));
}

std::unique_ptr<Wire> make_wire(std::unique_ptr<boost::asio::io_context> io, std::unique_ptr<TlsWebSocket> ws,
                                std::shared_ptr<boost::asio::ssl::context> tls) {
    return std::make_unique<TlsWire>(std::move(io), std::move(ws), std::move(tls));
}

}  // namespace sdk_core::transport

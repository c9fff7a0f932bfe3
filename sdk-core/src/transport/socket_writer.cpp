#include "transport/socket_writer.hpp"

#include <array>
#include <cerrno>

#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>

namespace sdk_core::transport {
namespace {

using Clock = std::chrono::steady_clock;

// Moves the pieces past `n` written bytes; returns the first piece with bytes left.
std::size_t advance(std::span<iovec> pieces, std::size_t first, std::size_t n) {
    while (first < pieces.size() && n >= pieces[first].iov_len) {
        n -= pieces[first].iov_len;
        ++first;
    }
    if (first < pieces.size()) {
        pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + n;
        pieces[first].iov_len -= n;
    }
    return first;
}

// Waits until the socket takes bytes again, at most until `deadline`.
bool wait_writable(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

SocketWriter::Outcome SocketWriter::write(std::span<iovec> pieces) {
    std::lock_guard lock(mutex_);
    return write_locked(pieces);
}

SocketWriter::Outcome SocketWriter::write_frame(Opcode opcode, std::string& text) {
    // FIN and the opcode, then the masked length.
    std::array<unsigned char, 14> header{};
    std::size_t size = 0;
    header[size++] = static_cast<unsigned char>(0x80u | static_cast<unsigned>(opcode));
    const std::uint64_t length = text.size();
    if (length < 126) {
        header[size++] = static_cast<unsigned char>(0x80u | length);
    } else if (length <= 0xFFFF) {
        header[size++] = 0x80u | 126u;
        for (int shift = 8; shift >= 0; shift -= 8) header[size++] = static_cast<unsigned char>(length >> shift);
    } else {
        header[size++] = 0x80u | 127u;
        for (int shift = 56; shift >= 0; shift -= 8) header[size++] = static_cast<unsigned char>(length >> shift);
    }
    // A fresh unpredictable key per message, as the protocol asks of a client.
    unsigned char* key = header.data() + size;
    if (RAND_bytes(key, 4) != 1) return Outcome::Failed;
    size += 4;
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ key[i & 3u]);
    }
    std::array<iovec, 2> pieces{iovec{header.data(), size}, iovec{text.data(), text.size()}};
    std::lock_guard lock(mutex_);
    if (opcode == Opcode::Text && !messages_open_) return Outcome::Refused;
    return write_locked(pieces);
}

void SocketWriter::stop_messages() {
    std::lock_guard lock(mutex_);
    messages_open_ = false;
}

void SocketWriter::close(const std::function<void()>& close) {
    std::lock_guard lock(mutex_);
    open_ = false;
    close();
}

SocketWriter::Outcome SocketWriter::write_locked(std::span<iovec> pieces) {
    if (!open_) return Outcome::Refused;
    std::size_t total = 0;
    for (const auto& p : pieces) total += p.iov_len;
    std::size_t written = 0;
    std::size_t first = 0;
    const auto deadline = Clock::now() + stall_limit_;
    while (written < total) {
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        message.msg_iovlen = pieces.size() - first;
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            first = advance(pieces, first, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd_, deadline)) continue;
        open_ = false;
        return written == 0 ? Outcome::Failed : Outcome::Cut;
    }
    return Outcome::Whole;
}

}  // namespace sdk_core::transport

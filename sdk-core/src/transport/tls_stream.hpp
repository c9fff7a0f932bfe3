// A TLS client session bound straight to its TCP socket's descriptor.
//
// The session reads and writes the socket itself (non-blocking), so after the handshake
// every byte the peer sent is either still in the socket or inside this session: the
// session can be driven by the Asio operations below or, later, by direct calls from any
// thread under a lock of the caller's own (`read_now`, `write_now`).
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>
#include <string>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/async_base.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>
#include <openssl/ssl.h>

namespace sdk_core::transport {

// What one direct step of the session came to.
struct IoStep {
    enum class Kind : std::uint8_t {
        Done,       // `bytes` moved (0 only for an empty span or a finished handshake)
        WantRead,   // nothing moved: call again once the socket is readable
        WantWrite,  // nothing moved: call again once the socket is writable
        Closed,     // the peer ended the session: `error` is eof after its close_notify,
                    // stream_truncated when the connection ended without one
        Failed,     // `error` says why; the session cannot be used any more
    };
    Kind kind = Kind::Done;
    std::size_t bytes = 0;
    boost::system::error_code error;

    [[nodiscard]] bool waits() const noexcept { return kind == Kind::WantRead || kind == Kind::WantWrite; }
};

class TlsStream {
public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;

    // Takes a connected socket and puts it in non-blocking mode. `ctx` must outlive the
    // stream. Throws boost::system::system_error when OpenSSL cannot make the session.
    TlsStream(next_layer_type&& next, boost::asio::ssl::context& ctx);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }
    next_layer_type::socket_type& socket() noexcept { return next_.socket(); }
    SSL* native_handle() noexcept { return ssl_; }
    int fd() noexcept { return socket().native_handle(); }

    // ---- direct steps: never block, never touch Asio. One caller at a time.

    // Reads what the session has or the socket gives, up to `into.size()` bytes.
    IoStep read_now(std::span<char> into);
    // Writes up to one run of records from `from`. After WantWrite, call again with the
    // same bytes (more may follow them): the session may already hold part of them.
    IoStep write_now(std::span<const char> from);
    // One step of the client handshake.
    IoStep connect_now();
    // Sends close_notify if the socket takes it at once; the peer's answer is not awaited.
    void notify_close() noexcept;

    // ---- records through memory, after the handshakes: the caller moves the session's
    // records between the socket and the session, outside the session's lock.

    // From now on the session reads its records from what `put_input` gives and writes them
    // where `take_output` finds them; the socket is no longer touched. Throws
    // boost::system::system_error when OpenSSL cannot make the buffers.
    void use_memory_bios();
    void put_input(std::span<const char> records);
    void end_input();  // the socket has ended: a read then says how the session ended
    // Whether a read may give anything: records put and not read yet, what the session holds,
    // or the input's end. When not, a read would only ask for more (WantRead).
    [[nodiscard]] bool may_read() const noexcept;
    // Appends the records the session has written since; whether there were any.
    bool take_output(std::string& into);

    // ---- Asio operations: one read and one write may be under way together.

    template <class MutableBuffers, class Token = boost::asio::default_completion_token_t<executor_type>>
    auto async_read_some(const MutableBuffers& buffers, Token&& token = Token{}) {
        return start<true>(std::forward<Token>(token), [buffers](TlsStream& s) {
            const boost::asio::mutable_buffer b = first_buffer(buffers);
            return s.read_now(std::span(static_cast<char*>(b.data()), b.size()));
        });
    }

    template <class ConstBuffers, class Token = boost::asio::default_completion_token_t<executor_type>>
    auto async_write_some(const ConstBuffers& buffers, Token&& token = Token{}) {
        // Small pieces go out as one record: a frame header alone must not cost a record.
        const std::span<const char> run = gather(buffers);
        return start<true>(std::forward<Token>(token), [run](TlsStream& s) { return s.write_now(run); });
    }

    template <class Token = boost::asio::default_completion_token_t<executor_type>>
    auto async_handshake(boost::asio::ssl::stream_base::handshake_type type, Token&& token = Token{}) {
        // Only the client side exists.
        const bool client = type == boost::asio::ssl::stream_base::client;
        return start<false>(std::forward<Token>(token), [client](TlsStream& s) {
            return client ? s.connect_now()
                          : IoStep{IoStep::Kind::Failed, 0, boost::asio::error::operation_not_supported};
        });
    }

private:
    // Runs `step` until it no longer waits, waiting on the socket in between; completes
    // with (error, bytes), or (error) for a handshake.
    template <class Handler, class Step, bool kBytes>
    class Op : public boost::beast::async_base<Handler, executor_type> {
    public:
        template <class H>
        Op(H&& handler, TlsStream& stream, Step step)
            : boost::beast::async_base<Handler, executor_type>(std::forward<H>(handler), stream.get_executor()),
              stream_(stream),
              step_(std::move(step)) {
            (*this)({}, false);
        }

        void operator()(boost::system::error_code ec, bool continuation = true) {
            IoStep s{IoStep::Kind::Failed, 0, ec};
            if (!ec) {
                s = step_(stream_);
                if (s.waits()) {
                    using Wait = boost::asio::socket_base::wait_type;
                    stream_.socket().async_wait(
                        s.kind == IoStep::Kind::WantRead ? Wait::wait_read : Wait::wait_write, std::move(*this));
                    return;
                }
            }
            if constexpr (kBytes) {
                this->complete(continuation, s.error, s.bytes);
            } else {
                this->complete(continuation, s.error);
            }
        }

    private:
        TlsStream& stream_;
        Step step_;
    };

    template <bool kBytes, class Token, class Step>
    auto start(Token&& token, Step step) {
        using Signature = std::conditional_t<kBytes, void(boost::system::error_code, std::size_t),
                                             void(boost::system::error_code)>;
        return boost::asio::async_initiate<Token, Signature>(
            [this](auto&& handler, Step st) {
                using Handler = std::decay_t<decltype(handler)>;
                Op<Handler, Step, kBytes>(std::forward<decltype(handler)>(handler), *this, std::move(st));
            },
            token, std::move(step));
    }

    template <class Buffers>
    static boost::asio::mutable_buffer first_buffer(const Buffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            boost::asio::mutable_buffer b = *it;
            if (b.size() != 0) return b;
        }
        return {};
    }

    // The first piece when it fills a record; otherwise the leading pieces copied together
    // up to one record.
    template <class Buffers>
    std::span<const char> gather(const Buffers& buffers) {
        auto it = boost::asio::buffer_sequence_begin(buffers);
        const auto end = boost::asio::buffer_sequence_end(buffers);
        while (it != end && boost::asio::const_buffer(*it).size() == 0) ++it;
        if (it == end) return {};
        const boost::asio::const_buffer first = *it;
        if (first.size() >= kRecordBytes || std::next(it) == end) {
            return std::span(static_cast<const char*>(first.data()), first.size());
        }
        gathered_.clear();
        for (; it != end && gathered_.size() < kRecordBytes; ++it) {
            const boost::asio::const_buffer b = *it;
            gathered_.append(static_cast<const char*>(b.data()), std::min(b.size(), kRecordBytes - gathered_.size()));
        }
        return gathered_;
    }

    // Runs one OpenSSL call, `call(&bytes_moved)`, and says what it came to.
    template <class Call>
    IoStep step(Call call);
    IoStep finish(int ok, std::size_t moved);

    static constexpr std::size_t kRecordBytes = 16384;

    next_layer_type next_;
    SSL* ssl_ = nullptr;
    BIO* input_ = nullptr;   // in memory mode; owned by the session
    BIO* output_ = nullptr;
    bool input_ended_ = false;
    std::string gathered_;  // the pieces of the write under way, when gathered
};

// Closing the WebSocket: close_notify if it goes at once, then the socket is closed.
void teardown(boost::beast::role_type role, TlsStream& stream, boost::system::error_code& ec);

template <class Handler>
void async_teardown(boost::beast::role_type role, TlsStream& stream, Handler&& handler) {
    boost::system::error_code ec;
    teardown(role, stream, ec);
    boost::asio::post(stream.get_executor(), boost::beast::bind_front_handler(std::forward<Handler>(handler), ec));
}

}  // namespace sdk_core::transport

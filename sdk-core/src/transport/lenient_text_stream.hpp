// A stream layer under the WebSocket layer that hands every incoming text frame up as a
// binary frame, and remembers which messages were text.
//
// The WebSocket layer fails the whole connection on a text message that is not UTF-8;
// the gateway client instead skips that one message. Below the WebSocket layer, this layer
// follows the incoming bytes (first the HTTP answer to the opening handshake, then the
// frames) and relabels the opcode of each text frame; the client checks UTF-8 itself.
// Outgoing bytes pass unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>


namespace sdk_core::transport {

// Follows the bytes the server sends and relabels text frames in place.
class FrameScanner {
public:
    void feed(unsigned char* data, std::size_t size) {
        std::size_t i = phase_ == Phase::Http ? scan_http(data, size, 0) : 0;
        // Kept as they came (before any relabelling) for a reader that takes over the socket.
        if (keep_after_http_) after_http_.append(reinterpret_cast<const char*>(data) + i, size - i);
        while (i < size) {
            switch (phase_) {
                case Phase::Http: i = scan_http(data, size, i); break;
                case Phase::Header: i = scan_header(data, size, i); break;
                case Phase::Payload: {
                    const std::size_t n = static_cast<std::size_t>(
                        std::min<std::uint64_t>(payload_left_, static_cast<std::uint64_t>(size - i)));
                    i += n;
                    payload_left_ -= n;
                    if (payload_left_ == 0) start_header();
                    break;
                }
            }
        }
    }

    // The bytes that came after the opening handshake's answer, as they came; from now on
    // no more are kept.
    std::string take_after_http() {
        keep_after_http_ = false;
        return std::move(after_http_);
    }

    // Whether the oldest message not yet taken began with a text frame.
    bool take_message_was_text() noexcept {
        if (kinds_.empty()) return false;
        const bool text = kinds_.front();
        kinds_.pop_front();
        return text;
    }

private:
    enum class Phase : std::uint8_t { Http, Header, Payload };

    std::size_t scan_http(const unsigned char* data, std::size_t size, std::size_t i) noexcept {
        static constexpr char kEnd[] = "\r\n\r\n";
        for (; i < size; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == kEnd[matched_]) {
                if (++matched_ == 4) {
                    start_header();
                    return i + 1;
                }
            } else {
                matched_ = c == '\r' ? 1 : 0;
            }
        }
        return i;
    }

    std::size_t scan_header(unsigned char* data, std::size_t size, std::size_t i) noexcept {
        for (; i < size && have_ < need_; ++i) {
            if (have_ == 0) {
                const unsigned opcode = data[i] & 0x0Fu;
                if (opcode == 0x1) {
                    data[i] = static_cast<unsigned char>((data[i] & 0xF0u) | 0x2u);
                    kinds_.push_back(true);
                } else if (opcode == 0x2) {
                    kinds_.push_back(false);
                }
            }
            header_[have_++] = data[i];
            if (have_ == 2) {
                const unsigned len7 = header_[1] & 0x7Fu;
                need_ = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + ((header_[1] & 0x80u) != 0 ? 4 : 0);
            }
        }
        if (have_ == need_ && have_ >= 2) {
            const unsigned len7 = header_[1] & 0x7Fu;
            std::uint64_t length = len7;
            if (len7 >= 126) {
                const std::size_t bytes = len7 == 126 ? 2 : 8;
                length = 0;
                for (std::size_t k = 0; k < bytes; ++k) length = (length << 8) | header_[2 + k];
            }
            payload_left_ = length;
            if (length == 0) {
                start_header();
            } else {
                phase_ = Phase::Payload;
            }
        }
        return i;
    }

    void start_header() noexcept {
        phase_ = Phase::Header;
        have_ = 0;
        need_ = 2;
    }

    Phase phase_ = Phase::Http;
    int matched_ = 0;
    std::array<unsigned char, 14> header_{};
    std::size_t have_ = 0;
    std::size_t need_ = 2;
    std::uint64_t payload_left_ = 0;
    std::deque<bool> kinds_;
    bool keep_after_http_ = true;
    std::string after_http_;
};

template <class Next>
class LenientTextStream {
public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    template <class... Args>
    explicit LenientTextStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }
    FrameScanner& scanner() noexcept { return scanner_; }

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        next_.async_read_some(buffers, ReadOp<MutableBuffers, std::decay_t<Handler>>{
                                           &scanner_, buffers, next_.get_executor(), std::forward<Handler>(handler)});
    }

    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    // Completes a read of the next layer: relabels what came, then hands on.
    template <class MutableBuffers, class Handler>
    struct ReadOp {
        FrameScanner* scanner;
        MutableBuffers buffers;
        typename Next::executor_type fallback;
        Handler handler;

        using executor_type = boost::asio::associated_executor_t<Handler, typename Next::executor_type>;
        using allocator_type = boost::asio::associated_allocator_t<Handler>;
        executor_type get_executor() const noexcept {
            return boost::asio::get_associated_executor(handler, fallback);
        }
        allocator_type get_allocator() const noexcept { return boost::asio::get_associated_allocator(handler); }

        void operator()(boost::system::error_code ec, std::size_t transferred) {
            std::size_t left = transferred;
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 left > 0 && it != boost::asio::buffer_sequence_end(buffers); ++it) {
                boost::asio::mutable_buffer b = *it;
                const std::size_t n = std::min(left, b.size());
                scanner->feed(static_cast<unsigned char*>(b.data()), n);
                left -= n;
            }
            std::move(handler)(ec, transferred);
        }
    };

    Next next_;
    FrameScanner scanner_;
};

// Closing the WebSocket tears down the layer below.
template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, LenientTextStream<Next>& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

template <class Next>
void teardown(boost::beast::role_type role, LenientTextStream<Next>& stream, boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

}  // namespace sdk_core::transport

// A stream layer under the WebSocket layer while it opens the connection: it keeps every byte
// that comes after the HTTP answer to the opening handshake.
//
// The WebSocket layer may read past that answer; the connection reads its frames itself
// afterwards, so it starts from the bytes kept here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

namespace sdk_core::transport {

// Follows the bytes the server sends until the end of the HTTP answer; keeps the rest.
class AfterHttpAnswer {
public:
    void feed(const char* data, std::size_t size) {
        std::size_t i = 0;
        for (; i < size && !answered_; ++i) {
            static constexpr char kEnd[] = "\r\n\r\n";
            if (data[i] == kEnd[matched_]) {
                answered_ = ++matched_ == 4;
            } else {
                matched_ = data[i] == '\r' ? 1 : 0;
            }
        }
        if (keeping_) kept_.append(data + i, size - i);
    }

    // The bytes that came after the answer; from now on no more are kept.
    std::string take() {
        keeping_ = false;
        return std::move(kept_);
    }

private:
    int matched_ = 0;
    bool answered_ = false;
    bool keeping_ = true;
    std::string kept_;
};

template <class Next>
class HandshakeTap {
public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    template <class... Args>
    explicit HandshakeTap(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }
    AfterHttpAnswer& after_answer() noexcept { return after_answer_; }

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        next_.async_read_some(buffers, ReadOp<MutableBuffers, std::decay_t<Handler>>{
                                           &after_answer_, buffers, next_.get_executor(), std::forward<Handler>(handler)});
    }

    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    // Completes a read of the next layer: notes what came, then hands on.
    template <class MutableBuffers, class Handler>
    struct ReadOp {
        AfterHttpAnswer* after_answer;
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
                after_answer->feed(static_cast<const char*>(b.data()), n);
                left -= n;
            }
            std::move(handler)(ec, transferred);
        }
    };

    Next next_;
    AfterHttpAnswer after_answer_;
};

// Closing the WebSocket tears down the layer below.
template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, HandshakeTap<Next>& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

template <class Next>
void teardown(boost::beast::role_type role, HandshakeTap<Next>& stream, boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

}  // namespace sdk_core::transport

// Drives one asynchronous socket operation to its end on the calling thread.
#pragma once

#include <chrono>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/system/error_code.hpp>

#include "interrupt.hpp"

namespace sdk_core::transport {

// Starts one asynchronous operation on `socket` and drives the context until it has
// completed or `deadline` has passed (or the caller was interrupted); then the socket's
// operations are cancelled, and the operation ends as timed out (or interrupted) once its
// handler has run.
template <class Start>
boost::system::error_code run_until(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                    std::chrono::steady_clock::time_point deadline, Start&& start) {
    bool done = false;
    boost::system::error_code result;
    std::forward<Start>(start)([&](boost::system::error_code ec, auto&&...) {
        result = ec;
        done = true;
    });
    io.restart();
    boost::system::error_code ended = boost::beast::error::timeout;
    for (;;) {
        const auto until = interrupt::slice_end(deadline);
        while (!done && io.run_one_until(until) != 0) {
        }
        if (done) return result;
        if (until >= deadline) break;
        if (interrupt::interrupted()) {
            ended = boost::asio::error::interrupted;
            break;
        }
    }
    boost::system::error_code ignored;
    socket.cancel(ignored);
    io.restart();
    while (!done && io.run_one() != 0) {
    }
    return ended;
}

}  // namespace sdk_core::transport

// The I/O scheduler's inlined bookkeeping trips this optimiser warning in the library's
// own code; nothing of ours is concerned.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "transport/base_websocket_client.hpp"

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

namespace sdk_core::transport {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

TEST(OpenWebSocket, APeerThatNeverAnswersTheHandshakeFailsAtTheLimit) {
    // The kernel completes the TCP connection; nothing ever reads or answers it.
    net::io_context io;
    net::ip::tcp::acceptor silent(io, net::ip::tcp::endpoint(net::ip::address_v4::loopback(), 0));
    const std::string port = std::to_string(silent.local_endpoint().port());
    for (const std::string scheme : {"wss", "ws"}) {
        SCOPED_TRACE(scheme);
        const auto url = Url::parse(scheme + "://127.0.0.1:" + port + "/x").value();
        const auto opened = open_websocket(io, url, OpenLimits{10s, 200ms});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), "The socket was closed due to a timeout");
    }
}

}  // namespace
}  // namespace sdk_core::transport

/*
 * Feeds an HTTP answer and the bytes after it to AfterHttpAnswer in pieces of several sizes, and
 * expects take() to return just those later bytes.
 */
#include "transport/handshake_tap.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sdk_core::transport {
namespace {

TEST(AfterHttpAnswer, KeepsExactlyTheBytesAfterTheAnswerHoweverTheyArrive) {
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nX: a\r\r\n\r\n";
    // The explicit length keeps the zero byte. The trailing blank line must stay in the result,
    // since only the first one ends the answer.
    const std::string after = std::string("\x81\x05hello\x89\x00", 9) + "\r\n\r\n";
    for (const std::size_t piece : {1U, 2U, 3U, 5U, 64U, 1000U}) {
        SCOPED_TRACE(piece);
        AfterHttpAnswer tap;
        const std::string bytes = answer + after;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::string chunk = bytes.substr(at, piece);
            tap.feed(chunk.data(), chunk.size());
        }
        EXPECT_EQ(tap.take(), after);
        tap.feed("more", 4);  // nothing is kept once taken
        EXPECT_EQ(tap.take(), "");
    }
}

}  // namespace
}  // namespace sdk_core::transport

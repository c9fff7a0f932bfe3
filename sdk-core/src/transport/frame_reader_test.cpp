/*
 * Tests FrameReader by feeding frames built with testing::server_frame and collecting what the
 * handler receives. read_all cuts the input into pieces of a chosen size and feeds them in turn,
 * stopping at the first outcome other than Ok. This lets the same bytes be checked whole and split
 * at awkward points. The tests cover in-order delivery at every piece size, each protocol
 * violation, and a handler that stops early.
 */
#include "transport/frame_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/server_frame.hpp"

namespace sdk_core::transport {
namespace {

using Kind = FrameReader::Kind;
constexpr auto frame = testing::server_frame;

// Owns a copy of the payload, since the handler's view is valid only during the call; the
// defaulted == lets whole vectors be compared.
struct Seen {
    Kind kind;
    std::string payload;
    bool operator==(const Seen&) const = default;
};

// Feeds `bytes` in pieces of `piece` bytes (0: all at once).
std::vector<Seen> read_all(FrameReader& reader, const std::string& bytes, std::size_t piece,
                           FrameReader::Outcome& last) {
    std::vector<Seen> seen;
    auto handler = [&](Kind kind, std::string_view payload) {
        seen.push_back({kind, std::string(payload)});
        return true;
    };
    last = FrameReader::Outcome::Ok;
    // Once feed returns Stopped or Violation, no further pieces are fed.
    for (std::size_t at = 0; at < bytes.size() && last == FrameReader::Outcome::Ok;) {
        // With piece 0, n is the whole size and the loop runs once.
        const std::size_t n = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - at);
        last = reader.feed(std::string_view(bytes).substr(at, n), handler);
        at += n;
    }
    return seen;
}

TEST(FrameReader, MessagesAndControlFramesComeOutWholeHoweverTheBytesArrive) {
    // 70,000 bytes need the 8-byte length form, and 300 bytes cannot fit the 7-bit length.
    const std::string big(70'000, 'b');
    const std::string mid(300, 'm');
    // As read_frames reads these first bytes, 0x80 is FIN, and the low nibble gives 1 text, 2
    // binary, 9 ping, A pong, 8 close and 0 continuation. The pong comes between the fragments of
    // "fragmented", so it comes out before that message.
    const std::string bytes = frame(0x81, "hello") + frame(0x89, "p") + frame(0x82, mid) +
                              frame(0x01, "frag") + frame(0x8A, "") + frame(0x00, "ment") + frame(0x80, "ed") +
                              frame(0x81, big) + frame(0x81, "") + frame(0x88, std::string("\x03\xE8", 2) + "bye");
    const std::vector<Seen> expected{{Kind::Text, "hello"}, {Kind::Ping, "p"},   {Kind::Binary, mid},
                                     {Kind::Pong, ""},      {Kind::Text, "fragmented"}, {Kind::Text, big},
                                     {Kind::Text, ""},      {Kind::Close, std::string("\x03\xE8", 2) + "bye"}};
    // A piece size of 1 splits even the 2-byte fixed header, 3 cuts into an extended length, and
    // 65,536 ends inside the 70,000-byte frame, so the partial_ path is exercised.
    for (const std::size_t piece : {0U, 1U, 2U, 3U, 7U, 1000U, 65'536U}) {
        SCOPED_TRACE(piece);
        // The limit is above the 70,000-byte message.
        FrameReader reader(1 << 20);
        FrameReader::Outcome last{};
        EXPECT_EQ(read_all(reader, bytes, piece, last), expected);
        EXPECT_EQ(last, FrameReader::Outcome::Ok);
    }
}

TEST(FrameReader, ProtocolViolationsStopTheReader) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string violation;
    };
    // With a limit of 100, 101 bytes at once is too big, and so is 60 then 41 in fragments, since
    // 41 > 100 - 60. 0xC1 sets a reserved bit and 0x83 uses opcode 3. The masked case sets bit
    // 0x80 of the length byte and is followed by a 4-byte key.
    const std::vector<Case> cases{
        {"masked", std::string("\x81\x81", 2) + "abcdx", "masked frame from the server"},
        {"reserved bits", frame(0xC1, "x"), "reserved bits set"},
        {"unknown opcode", frame(0x83, "x"), "unknown opcode 3"},
        {"long control frame", frame(0x89, std::string(126, 'p')), "fragmented or oversized control frame"},
        {"fragmented control frame", frame(0x09, "p"), "fragmented or oversized control frame"},
        {"lone continuation", frame(0x80, "x"), "continuation frame without a message"},
        {"message inside a message", frame(0x01, "a") + frame(0x81, "b"), "new message before the last one ended"},
        {"too big at once", frame(0x81, std::string(101, 'x')), "message too big"},
        {"too big in fragments", frame(0x01, std::string(60, 'x')) + frame(0x80, std::string(41, 'x')),
         "message too big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader(100);
        FrameReader::Outcome last{};
        // A valid text frame follows each bad input and must not come out, because reading stops
        // at the violation.
        EXPECT_TRUE(read_all(reader, c.bytes + frame(0x81, "after"), 0, last).empty());
        EXPECT_EQ(last, FrameReader::Outcome::Violation);
        EXPECT_EQ(reader.violation(), c.violation);
        // The reader stays failed, so a later valid frame still gives Violation.
        EXPECT_EQ(reader.feed(frame(0x81, "later"), [](Kind, std::string_view) { return true; }),
                  FrameReader::Outcome::Violation);
    }
}

TEST(FrameReader, AHandlerThatStopsDropsTheRest) {
    FrameReader reader(100);
    int calls = 0;
    // Both frames arrive in one feed; returning false on the close must keep the text frame after
    // it from reaching the handler.
    const auto outcome = reader.feed(frame(0x88, "") + frame(0x81, "after the close"), [&](Kind, std::string_view) {
        ++calls;
        return false;
    });
    EXPECT_EQ(outcome, FrameReader::Outcome::Stopped);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace sdk_core::transport

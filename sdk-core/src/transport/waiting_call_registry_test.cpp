/*
 * Tests the registry and its ReplySlot. Replies reach only their own caller, and misses are logged
 * with secrets masked. A re-registered id replaces the earlier one, and dropped receivers are
 * reported. cancel_all is scoped to one connection. The slot's eventfd signalling and its blocking
 * wake-ups are checked too, as are the time limits of wait_for_reply.
 */
#include "transport/waiting_call_registry.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "logging/log.hpp"

namespace sdk_core::transport {
namespace {

using namespace std::chrono_literals;
constexpr const char* kTarget = "sdk_core::transport::waiting_call_registry";

// A small distinct body per call, so each receiver can check it got its own reply.
json::Value body(int n) { return json::Value{{"n", n}}; }

TEST(WaitingCallRegistry, ReplyReachesItsCallerAndRemovesTheEntry) {
    WaitingCallRegistry registry;
    registry.open(1);
    auto a = registry.register_call("0", 1);
    auto b = registry.register_call("1", 1);
    ASSERT_TRUE(a && b);
    // The calls are resolved in the reverse order of registration, showing that pairing goes by
    // id, not by order.
    EXPECT_EQ(registry.resolve(1, "1", body(1)), ResolveOutcome::Delivered);
    EXPECT_EQ(registry.resolve(1, "0", body(0)), ResolveOutcome::Delivered);
    EXPECT_EQ(b->try_recv().value(), ReplyItem(body(1)));
    EXPECT_EQ(a->try_recv().value(), ReplyItem(body(0)));
    EXPECT_EQ(registry.size(), 0U);
}

TEST(WaitingCallRegistry, ReplyNobodyWaitsForIsLoggedAndDropped) {
    logging::LogCapture capture;
    WaitingCallRegistry registry;
    registry.open(1);
    auto rx = registry.register_call("5", 1);
    ASSERT_TRUE(rx);
    EXPECT_EQ(registry.resolve(1, "5", body(1)), ResolveOutcome::Delivered);
    // The first resolve removed the entry, so the second finds nobody waiting.
    EXPECT_EQ(registry.resolve(1, "5", body(2)), ResolveOutcome::NotWaiting);  // duplicate
    EXPECT_EQ(registry.resolve(1, "77", json::Value{{"auth", "secret"}}), ResolveOutcome::NotWaiting);
    // Secrets that are objects, arrays or numbers, at any depth.
    EXPECT_EQ(registry.resolve(1, "78", json::Value{{"a", {{"auth", {{"k", "secret"}}}, {"token", 12345}}}}),
              ResolveOutcome::NotWaiting);
    EXPECT_EQ(rx->try_recv().value(), ReplyItem(body(1)));
    // A slot holds one reply. Once it is taken and the entry is gone, the receiver reports
    // Disconnected.
    EXPECT_EQ(rx->try_recv(), std::unexpected(channel::RecvError::Disconnected));
    const auto lines = capture.messages(kTarget);
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(duplicate requestID, 5 Raw({"n":2}))"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(duplicate requestID, 77 Raw({"auth":"***"}))"), lines.end());
    // Nested secret values are masked whatever their type, and the number under "token" becomes a
    // masked string.
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(duplicate requestID, 78 Raw({"a":{"auth":"***","token":"***"}}))"),
              lines.end());
    // No log line may carry any secret value, at any level.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("12345"), std::string::npos) << line;
    }
}

TEST(WaitingCallRegistry, SecondRegistrationOfAnIdWins) {
    WaitingCallRegistry registry;
    registry.open(1);
    auto first = registry.register_call("3", 1);
    // This registration closes the slot behind first.
    auto second = registry.register_call("3", 1);
    EXPECT_EQ(registry.resolve(1, "3", body(3)), ResolveOutcome::Delivered);
    EXPECT_EQ(second->try_recv().value(), ReplyItem(body(3)));
    // The replaced waiter can never get anything: its wait ends at once.
    EXPECT_FALSE(wait_for_reply(*first, 60s).has_value());
}

TEST(WaitingCallRegistry, WaiterGoneIsReported) {
    WaitingCallRegistry registry;
    registry.open(1);
    { auto dropped = registry.register_call("9", 1); }
    EXPECT_EQ(registry.resolve(1, "9", body(9)), ResolveOutcome::WaiterGone);
    EXPECT_EQ(registry.size(), 0U);
}

TEST(WaitingCallRegistry, DeregisteredIdIsNoLongerAwaited) {
    WaitingCallRegistry registry;
    registry.open(1);
    auto rx = registry.register_call("4", 1);
    registry.deregister("4");
    // Withdrawing an id that was never registered is harmless.
    registry.deregister("never registered");
    // rx is still alive, but its entry is gone, so the reply is not delivered.
    EXPECT_EQ(registry.resolve(1, "4", body(4)), ResolveOutcome::NotWaiting);
}

TEST(WaitingCallRegistry, CancelAllAnswersOnlyThatConnectionsCalls) {
    WaitingCallRegistry registry;
    registry.open(1);
    auto old_call = registry.register_call("0", 1);
    registry.open(2);
    auto new_call = registry.register_call("1", 2);
    ASSERT_TRUE(old_call && new_call);

    registry.cancel_all(1);
    EXPECT_EQ(old_call->try_recv().value(), ReplyItem(std::unexpected(Error(TransportError::ConnectionClosed))));
    // The call on connection 2 is untouched and still has nothing.
    EXPECT_EQ(new_call->try_recv(), std::unexpected(channel::RecvError::Empty));
    EXPECT_EQ(registry.size(), 1U);
    // A reply that reaches the newer connection for an id of the old one is not delivered.
    EXPECT_EQ(registry.resolve(2, "0", body(0)), ResolveOutcome::NotWaiting);
    // Id "1" belongs to connection 2, so connection 1 cannot resolve it.
    EXPECT_EQ(registry.resolve(1, "1", body(1)), ResolveOutcome::NotWaiting);
    EXPECT_EQ(registry.resolve(2, "1", body(1)), ResolveOutcome::Delivered);
    // Registration on an ended connection is refused.
    auto late = registry.register_call("2", 1);
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().is(TransportError::ConnectionClosed));
}

TEST(WaitingCallRegistry, CancelAllWithNothingWaiting) {
    logging::LogCapture capture;
    WaitingCallRegistry registry;
    registry.open(1);
    registry.cancel_all(1);
    // With nothing to cancel, only the opening trace line is logged, with no lines per call.
    EXPECT_EQ(capture.messages(kTarget), std::vector<std::string>{"Cancelling outstanding method calls"});
}

TEST(ReplySlot, SignalsTheDescriptorOfACallerThatReadsTheSocketWhileItWaitsOnIt) {
    // A non-blocking eventfd acts as the caller's descriptor. pending() reads and resets its
    // counter, giving 0 when no signal was written, because the read fails.
    const int fd = ::eventfd(0, EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    auto pending = [fd] {
        std::uint64_t count = 0;
        return ::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) ? count : 0;
    };
    ReplySlot put_slot;
    // An empty slot records the descriptor and returns false, so the caller goes on to wait.
    EXPECT_FALSE(put_slot.signal_fd(fd));  // not ready yet
    EXPECT_EQ(put_slot.put(body(1)), ReplySlot::Put::Delivered);
    // The put signals the recorded descriptor exactly once.
    EXPECT_EQ(pending(), 1U);
    // A slot that already holds its reply returns true, so the caller skips waiting.
    EXPECT_TRUE(put_slot.signal_fd(fd));  // ready: the caller does not wait
    ReplySlot closed_slot;
    (void)closed_slot.signal_fd(fd);
    closed_slot.close();
    // Closing a slot also signals its recorded descriptor.
    EXPECT_EQ(pending(), 1U);
    ReplySlot quiet_slot;
    (void)quiet_slot.signal_fd(fd);
    (void)quiet_slot.signal_fd(-1);  // the caller stopped waiting on it
    EXPECT_EQ(quiet_slot.put(body(2)), ReplySlot::Put::Delivered);
    EXPECT_EQ(pending(), 0U);
    // The reply is still stored and can be taken without waiting.
    EXPECT_EQ(quiet_slot.try_take().value(), ReplyItem(body(2)));
    ::close(fd);
}

// A caller asleep with no time limit wakes for a reply and for the end (a lost wake-up hangs
// the test until the suite's limit); a slot is taken once.
TEST(ReplySlot, ASleepingCallerWakesForItsReplyOrTheEnd) {
    for (const bool reply : {true, false}) {
        SCOPED_TRACE(reply ? "reply" : "end");
        ReplySlot slot;
        std::thread other([&] {
            // The 10 ms delay usually lets the main thread fall asleep in take_until first, which
            // exercises the wake-up path.
            std::this_thread::sleep_for(10ms);  // the caller is asleep by then, as a rule
            if (reply) {
                EXPECT_EQ(slot.put(body(1)), ReplySlot::Put::Delivered);
            } else {
                slot.close();
            }
        });
        // time_point::max means no deadline, so only a put or a close can end this call.
        const auto got = slot.take_until(std::chrono::steady_clock::time_point::max());
        other.join();
        if (reply) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, ReplyItem(body(1)));
        } else {
            EXPECT_EQ(got, std::unexpected(channel::RecvError::Disconnected));
        }
        // Once something has been taken or the slot has ended, every later take reports
        // Disconnected.
        EXPECT_EQ(slot.take_until(std::chrono::steady_clock::time_point::max()),
                  std::unexpected(channel::RecvError::Disconnected));
        // A put after the end finds nobody waiting.
        EXPECT_EQ(slot.put(body(2)), ReplySlot::Put::NotWaiting);
    }
}

TEST(WaitForReply, ReturnsWhatCameOrTimesOut) {
    WaitingCallRegistry registry;
    registry.open(1);
    auto rx = registry.register_call("1", 1);
    // With a zero timeout and no reply yet, the wait returns nothing at once.
    EXPECT_FALSE(wait_for_reply(*rx, 0ns).has_value());
    // A short timeout with no reply also ends with nothing.
    EXPECT_FALSE(wait_for_reply(*rx, 5ms).has_value());
    std::thread replier([&] {
        std::this_thread::sleep_for(10ms);
        registry.resolve(1, "1", body(1));
    });
    // The reply comes after about 10 ms, well within 60 s, so it is returned.
    EXPECT_EQ(wait_for_reply(*rx, 60s), ReplyItem(body(1)));
    replier.join();
}

}  // namespace
}  // namespace sdk_core::transport

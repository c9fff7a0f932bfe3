/*
 * Tests interruptible waits with a check that answers yes from a set question on. It drives a
 * plain sleep, a reply wait and a lock wait, each bounded by a guard far longer than the few
 * slices expected.
 */
#include "interrupt.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "transport/reply_slot.hpp"

namespace sdk_core::interrupt {
namespace {

using namespace std::chrono_literals;

// Says yes from its `yes_from`-th question on.
class CountingCheck final : public Check {
public:
    explicit CountingCheck(int yes_from) : yes_from_(yes_from) {}
    // Counts each question and answers yes from the yes_from-th one on; yes_from 3 gives no, no,
    // yes.
    bool interrupted() noexcept override { return ++asked_ >= yes_from_; }
    [[nodiscard]] int asked() const { return asked_; }

private:
    int yes_from_;
    int asked_ = 0;
};

constexpr auto kGuard = 30s;

TEST(Interrupt, NothingArmedWaitsInOneSleepAndIsNeverInterrupted) {
    EXPECT_FALSE(armed());
    EXPECT_FALSE(interrupted());
    const auto deadline = Clock::now() + 1h;
    EXPECT_EQ(slice_end(deadline), deadline);
}

TEST(Interrupt, AnArmedWaitAsksBetweenSlicesAndTheYesStaysForTheCall) {
    CountingCheck check(3);
    {
        Armed armed_here(check);
        EXPECT_TRUE(armed());
        const auto end = slice_end(Clock::time_point::max());
        EXPECT_LE(end, Clock::now() + kSlice);
        // The check says yes on its third question, about three slices in, long before the 30 s
        // guard.
        EXPECT_FALSE(sleep_until(Clock::now() + kGuard));
        EXPECT_EQ(check.asked(), 3);
        EXPECT_TRUE(interrupted());
        // The yes is kept on this thread, so the check is not asked again.
        EXPECT_EQ(check.asked(), 3);  // not asked again
    }
    EXPECT_FALSE(armed());
    // Destroying Armed restored the earlier state, with nothing armed.
    EXPECT_FALSE(interrupted());
}

TEST(Interrupt, AReplyWaitEndsEarlyWhenInterruptedAndAtOnceWhenTheReplyComes) {
    CountingCheck check(2);
    Armed armed_here(check);
    auto slot = std::make_shared<transport::ReplySlot>();
    transport::ReplyReceiver waiting(slot, {});
    // Nothing is ever put into this slot, so only the check, which says yes on its second
    // question, ends the wait; it is reported as Timeout.
    auto none = waiting.recv_timeout(kGuard);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), channel::RecvError::Timeout);
    EXPECT_TRUE(interrupted());

    // A check that in practice never says yes, so this wait can end only through the reply.
    CountingCheck never(1'000'000);
    Armed armed_again(never);
    auto filled = std::make_shared<transport::ReplySlot>();
    transport::ReplyReceiver answered(filled, {});
    std::thread replier([&] { (void)filled->put(json::Value(1)); });
    auto reply = answered.recv_timeout(kGuard);
    replier.join();
    ASSERT_TRUE(reply && reply->has_value());
    EXPECT_EQ(**reply, json::Value(1));
}

TEST(Interrupt, ALockWaitGivesUpWhenInterrupted) {
    std::timed_mutex mutex;
    std::unique_lock held(mutex);
    std::atomic<bool> took{true};
    std::thread waiter([&] {
        // Main holds the mutex, so every try_lock_for fails until the check says yes on its second
        // question and lock gives up.
        CountingCheck check(2);
        Armed armed_here(check);
        std::unique_lock turn(mutex, std::defer_lock);
        took = lock(turn);
    });
    waiter.join();
    EXPECT_FALSE(took.load());
}

}  // namespace
}  // namespace sdk_core::interrupt

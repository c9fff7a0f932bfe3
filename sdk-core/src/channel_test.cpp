/*
 * Exercises the channel from test threads: ordering, disconnection once the last sender copy goes,
 * refusal once the receiver goes, timed and batched receives, bounded back-pressure, and races
 * between several producers and one receiver. Producers get their own sender copies. Most tests
 * rely on those copies being destroyed as threads end, so the receiver sees Disconnected and its
 * loop stops.
 */
#include "channel.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sdk_core::channel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndThenReportsDisconnection) {
    auto [tx, rx] = unbounded<int>();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(i));
    { auto drop = std::move(tx); }
    // Values sent before the last sender left are still delivered, in send order, before the
    // disconnection shows.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.recv(), i);
    // With the queue empty and the sender count at zero, recv's wait ends at once and take reports
    // Disconnected; try_recv gives the same rather than Empty.
    EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Disconnected));
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
}

TEST(Channel, StaysConnectedWhileAnyCopyOfTheSenderLives) {
    auto [tx, rx] = unbounded<int>();
    // Copying adds one to the channel's sender count, so after the original is dropped one sender
    // remains.
    auto copy = tx;
    { auto drop = std::move(tx); }
    // Empty, not Disconnected: the copy still holds the channel.
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
    ASSERT_TRUE(copy.send(7));
    { auto drop = std::move(copy); }
    // Dropping the copy took the count to zero, yet the queued value still comes out first.
    EXPECT_EQ(rx.try_recv(), 7);
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
}

TEST(Channel, SendAfterReceiverIsGoneHandsTheValueBack) {
    auto [tx, rx] = unbounded<std::string>();
    { auto drop = std::move(rx); }
    // Destroying the receiver clears receiver_alive and drops anything queued.
    EXPECT_FALSE(tx.is_connected());
    // The refused string comes back inside the error, so it can be compared with what was sent.
    EXPECT_EQ(tx.send("lost"), std::unexpected(std::string("lost")));
}

TEST(Channel, SendAndReleaseDeliversThenLetsGo) {
    struct Case {
        bool other_sender;   // another sender still holds the channel
        bool receiver_gone;  // the receiver left before the send
    };
    // Three cases: the only sender with a live receiver, a second sender alongside, and a receiver
    // destroyed beforehand.
    for (const auto c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.other_sender << c.receiver_gone);
        auto [tx, rx] = unbounded<std::string>();
        // A default Sender belongs to no channel, so in the cases without another sender this copy
        // changes no count.
        auto other = c.other_sender ? tx : Sender<std::string>();
        if (c.receiver_gone) { auto drop = std::move(rx); }
        // The rvalue call moves the state out of tx. The count drops from 1 to 0, or from 2 to 1
        // when the other sender holds the channel.
        const auto sent = std::move(tx).send_and_release("v");
        if (c.receiver_gone) {
            EXPECT_EQ(sent, std::unexpected(std::string("v")));
            continue;
        }
        EXPECT_TRUE(sent);
        EXPECT_EQ(rx.try_recv(), "v");
        // Afterwards the receiver sees Empty while the other sender keeps the channel, and
        // Disconnected when this was the last one.
        EXPECT_EQ(rx.try_recv(),
                  std::unexpected(c.other_sender ? RecvError::Empty : RecvError::Disconnected));
    }
}

TEST(Channel, TimedReceive) {
    auto [tx, rx] = unbounded<int>();
    // A zero limit becomes a deadline of now, so with nothing queued the wait gives up at once.
    EXPECT_EQ(rx.recv_timeout(0ns), std::unexpected(RecvError::Timeout));
    EXPECT_EQ(rx.recv_timeout(10ms), std::unexpected(RecvError::Timeout));
    ASSERT_TRUE(tx.send(1));
    EXPECT_EQ(rx.recv_timeout(0ns), 1);  // a zero wait still takes what is queued
    // A very long limit must not overflow the clock.
    ASSERT_TRUE(tx.send(2));
    // deadline_after caps a deadline that would pass the clock's largest time point, and the
    // queued 2 is ready, so it is taken without waiting.
    EXPECT_EQ(rx.recv_timeout(std::chrono::seconds(100000000)), 2);
}

TEST(Channel, BlockedReceiverWakesOnSendAndOnLastSenderLeaving) {
    auto [tx, rx] = unbounded<int>();
    // The lambda owns the only sender and is destroyed when the thread's function ends; that is
    // what disconnects the channel for the second receive.
    std::thread producer([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        (void)tx.send(5);
    });
    // The receiver waits on an empty queue, so the send's empty-queue wake-up is what ends this
    // wait, well inside the 60 s limit.
    EXPECT_EQ(rx.recv_timeout(60s), 5);
    // The last sender leaving calls notify_all, which wakes this wait with Disconnected instead of
    // letting it run to the limit.
    EXPECT_EQ(rx.recv_timeout(60s), std::unexpected(RecvError::Disconnected));
    producer.join();
}

TEST(Channel, BoundedSendWaitsForRoom) {
    auto [tx, rx] = bounded<int>(2);
    ASSERT_TRUE(tx.try_send(1));
    ASSERT_TRUE(tx.try_send(2));
    // Capacity 2 with two values queued: full() is true, so try_send refuses and hands 3 back.
    EXPECT_EQ(tx.try_send(3), std::unexpected(3));
    std::thread producer([tx = tx]() mutable { (void)tx.send(3); });  // waits until a slot frees
    // take frees a slot and, on a bounded channel, notifies writable, which releases the
    // producer's blocked send.
    EXPECT_EQ(rx.recv(), 1);
    // After join the queue holds 2, then 3; the sender in main keeps the channel connected
    // throughout.
    producer.join();
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), 3);
}

TEST(Channel, BoundedSendFailsWhenReceiverLeavesWhileWaiting) {
    auto [tx, rx] = bounded<int>(1);
    // Capacity 1: this send fills the channel, so the producer's send of 2 has to wait.
    ASSERT_TRUE(tx.send(1));
    std::thread producer([tx = tx]() mutable { EXPECT_FALSE(tx.send(2)); });
    // The pause lets the producer reach its wait. The send fails either way, because a send after
    // the receiver is gone is refused too.
    std::this_thread::sleep_for(10ms);
    { auto drop = std::move(rx); }
    producer.join();
}

// Producer t sends t * each, t * each + 1, ... on its own copy of the sender; the given sender
// is let go, so the channel disconnects when every producer is done.
std::vector<std::thread> start_producers(Sender<int> tx, int threads, int each) {
    // The parameter tx is destroyed on return, leaving each thread's copy as the only senders.
    // Values never repeat across producers: with each = 2000, producer 1 sends 2000 to 3999.
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([tx = tx, t, each]() mutable {
            for (int i = 0; i < each; ++i) (void)tx.send(t * each + i);
        });
    }
    return producers;
}

TEST(Channel, ManyProducersLoseNothing) {
    auto [tx, rx] = unbounded<int>();
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    auto producers = start_producers(std::move(tx), kThreads, kEach);
    // Each value indexes seen. The receive loop stops only when every producer copy is gone and
    // the queue is empty.
    std::vector<int> seen(kThreads * kEach, 0);
    while (auto v = rx.recv()) ++seen[static_cast<std::size_t>(*v)];
    for (auto& p : producers) p.join();
    // A count of exactly one per value shows that nothing was lost and nothing was delivered
    // twice.
    for (int count : seen) EXPECT_EQ(count, 1);
}

TEST(Channel, ReceiveAllTakesEverythingQueuedInOrder) {
    struct Case {
        const char* name;
        std::deque<int> before;  // already in the receiver's batch
        std::vector<int> sent;
        std::deque<int> after;
    };
    const Case cases[] = {
        {"one", {}, {1}, {1}},
        {"several", {}, {1, 2, 3}, {1, 2, 3}},
        {"appended behind a batch still held", {7, 8}, {1, 2}, {7, 8, 1, 2}},
    };
    for (const auto& c : cases) {
        auto [tx, rx] = unbounded<int>();
        for (int v : c.sent) ASSERT_TRUE(tx.send(v));
        // recv_all swaps the queue into an empty batch, but appends behind a batch that already
        // holds values, as in the third case.
        std::deque<int> batch = c.before;
        ASSERT_TRUE(rx.recv_all(batch)) << c.name;
        EXPECT_EQ(batch, c.after) << c.name;
        // recv_all took everything, so try_recv finds nothing while tx still holds the channel.
        EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty)) << c.name;
        { auto drop = std::move(tx); }
        std::deque<int> rest;
        // With no sender and nothing queued, recv_all reports Disconnected and leaves rest
        // untouched.
        EXPECT_EQ(rx.recv_all(rest), std::unexpected(RecvError::Disconnected)) << c.name;
        EXPECT_TRUE(rest.empty()) << c.name;
    }
}

TEST(Channel, ReceiveAllMakesRoomForEveryWaitingSender) {
    auto [tx, rx] = bounded<int>(1);
    // Capacity 1 and full, so both thread sends below block until the receiver drains.
    ASSERT_TRUE(tx.send(0));
    std::vector<std::thread> senders;
    // Draining a bounded queue notifies every waiting sender. A sender that then finds the queue
    // full again waits for the next drain.
    for (int i = 1; i <= 2; ++i) senders.emplace_back([tx = tx, i]() mutable { EXPECT_TRUE(tx.send(i)); });
    { auto drop = std::move(tx); }
    std::vector<int> seen;
    std::deque<int> batch;
    // The loop ends once both thread copies and tx are gone and the queue is empty.
    while (rx.recv_all(batch)) {
        seen.insert(seen.end(), batch.begin(), batch.end());
        batch.clear();
    }
    for (auto& s : senders) s.join();
    // The two threads may send in either order, so only the set of values is compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

// Senders wake the receiver only on an empty queue: a receiver that drains in batches while
// producers race it still gets every value, each producer's in its order.
TEST(Channel, BatchedReceiverBesideManyProducersLosesNothing) {
    auto [tx, rx] = unbounded<int>();
    constexpr int kThreads = 4;
    constexpr int kEach = 20000;
    auto producers = start_producers(std::move(tx), kThreads, kEach);
    // The producer of v is v / kEach, so 25000 comes from producer 1. Each producer's values must
    // keep rising.
    std::vector<int> last(kThreads, -1);
    int count = 0;
    std::deque<int> batch;
    while (rx.recv_all(batch)) {
        for (int v : batch) {
            EXPECT_GT(v, last[static_cast<std::size_t>(v / kEach)]);
            last[static_cast<std::size_t>(v / kEach)] = v;
            ++count;
        }
        batch.clear();
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(count, kThreads * kEach);
}

TEST(Channel, DefaultEndsBelongToNoChannel) {
    Sender<int> tx;
    Receiver<int> rx;
    // A default sender refuses and hands the value back, so the result converts to false.
    EXPECT_FALSE(tx.send(1));
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
}

}  // namespace
}  // namespace sdk_core::channel

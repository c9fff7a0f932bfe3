/*
 * Tests the codes and texts of TransportEvent and how the listener forwards events. The helper
 * `run` queues every event, drops the sender so that the listener ends with RecvError once the
 * queue is drained, runs it on a thread, and then collects what reached the callback channel. The
 * other tests call event_listener on the test thread itself, with a closed callback receiver or
 * with a stop flag already set.
 */
#include "tavik/event_listener.hpp"

#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "logging/log.hpp"

namespace sdk_core::tavik {
namespace {

using Kind = TransportEvent::Kind;
using Pair = std::pair<std::string, std::string>;  // (code, text) as the event callback gets them

TEST(TransportEvent, CodesAndTexts) {
    // LogoutAttempt is the only kind here with an empty code; notice and user_def_too_long carry
    // the given text or build it from that text.
    const std::vector<std::pair<TransportEvent, Pair>> table = {
        {Kind::LoggedIn, {"200", "logged in"}},
        {Kind::LoginFailed, {"303", "login failed"}},
        {Kind::LogoutAttempt, {"", "logout attempt"}},
        {Kind::Connected, {"100", "connected"}},
        {Kind::Disconnect, {"300", "disconnect"}},
        {Kind::ManualDisconnect, {"302", "manual disconnect"}},
        {Kind::PongMissed, {"301", "pong missed"}},
        {Kind::Error, {"500", "error"}},
        {TransportEvent::notice("abc"), {"201", "abc"}},
        {TransportEvent::user_def_too_long("123456789012"),
         {"400", "[委託單資訊] 自訂欄位長度超過10位元，您的文字[123456789012]，系統將進行自動截取；請檢視自訂欄位的長度。"}},
    };
    for (const auto& [event, pair] : table) EXPECT_EQ(Pair(event.code(), event.text()), pair);
}

// Runs the listener over the events, then returns what it forwarded and the flag.
struct Run {
    std::vector<Pair> forwarded;
    bool logged_in;
};

// The flag starts true by default, so a Disconnect is seen as it turns false.
Run run(const std::vector<TransportEvent>& events, bool logged_in = true) {
    auto [callback_tx, callback_rx] = channel::unbounded<CallbackMessage>();
    auto [event_tx, event_rx] = channel::unbounded<TransportEvent>();
    auto locked = std::make_shared<LockedEventReceiver>();
    locked->receiver = std::move(event_rx);
    auto flag = std::make_shared<std::atomic<bool>>(logged_in);
    for (const auto& e : events) (void)event_tx.send(e);
    { auto gone = std::move(event_tx); }
    // The stop flag stays false, so the listener returns only after it drains the queue and finds
    // every sender gone. That is what lets join return.
    std::thread listener(event_listener, std::move(callback_tx), std::make_shared<std::atomic<bool>>(false), locked,
                         flag);
    listener.join();
    Run out{{}, flag->load()};
    // try_recv does not block, and after the join every forwarded message is already queued.
    while (auto m = callback_rx.try_recv()) {
        EXPECT_EQ(m->kind, CallbackMessage::Kind::Event);
        out.forwarded.emplace_back(m->event->code(), m->event->text());
    }
    return out;
}

TEST(EventListener, ForwardsWhatTheUserSeesAndNamesDisconnections) {
    const Pair connected{"100", "connected"}, disconnect{"300", "disconnect"}, manual{"302", "manual disconnect"},
        failed{"303", "login failed"}, logged_in{"200", "logged in"};
    struct Case {
        const char* name;
        std::vector<TransportEvent> events;
        std::vector<Pair> forwarded;
    };
    // "failed login" forwards only 303, since LoginFailed itself is held back. In "login after
    // logout", LoggedIn resets the mark, so the Disconnect is a plain 300. In "mark kept",
    // Connected leaves the mark, so both Disconnects become 302.
    const Case cases[] = {
        {"disconnect before any login", {Kind::Connected, Kind::Disconnect}, {connected, disconnect}},
        {"logout", {Kind::LoggedIn, Kind::LogoutAttempt, Kind::Disconnect}, {logged_in, manual}},
        {"failed login", {Kind::LoginFailed, Kind::Disconnect}, {failed}},
        {"login after logout", {Kind::LogoutAttempt, Kind::LoggedIn, Kind::Disconnect}, {logged_in, disconnect}},
        {"mark kept across reconnections",
         {Kind::LogoutAttempt, Kind::Disconnect, Kind::Connected, Kind::Disconnect},
         {manual, connected, manual}},
        {"not forwarded", {Kind::ManualDisconnect, Kind::Error, Kind::LogoutAttempt}, {}},
        {"pong missed and texts",
         {Kind::PongMissed, TransportEvent::notice("n"), TransportEvent::user_def_too_long("u")},
         {{"301", "pong missed"}, {"201", "n"}, {"400", TransportEvent::user_def_too_long("u").text()}}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.events).forwarded, c.forwarded) << c.name;
}

TEST(EventListener, DisconnectClearsTheLoggedInFlagOnly) {
    // A Disconnect clears the flag that started true; without a Disconnect the flag keeps its
    // value.
    EXPECT_FALSE(run({Kind::Disconnect}).logged_in);
    EXPECT_TRUE(run({Kind::Connected, Kind::LoggedIn, Kind::PongMissed}).logged_in);
}

TEST(EventListener, ClearsTheFlagEvenWhenNobodyReceivesCallbacks) {
    auto [callback_tx, callback_rx] = channel::unbounded<CallbackMessage>();
    { auto gone = std::move(callback_rx); }
    auto [event_tx, event_rx] = channel::unbounded<TransportEvent>();
    auto locked = std::make_shared<LockedEventReceiver>();
    locked->receiver = std::move(event_rx);
    auto flag = std::make_shared<std::atomic<bool>>(true);
    (void)event_tx.send(Kind::Disconnect);
    { auto gone = std::move(event_tx); }
    // Runs on this thread with a null stop. The send to the closed callback channel fails, yet the
    // flag must still be cleared.
    event_listener(std::move(callback_tx), nullptr, locked, flag);
    EXPECT_FALSE(flag->load());
}

TEST(EventListener, EndsOnItsStopFlagOrWhenEverySenderIsGone) {
    // Collects log messages by target, so the two exit paths can be told apart by their lines.
    logging::LogCapture capture;
    auto [callback_tx, callback_rx] = channel::unbounded<CallbackMessage>();
    auto [event_tx, event_rx] = channel::unbounded<TransportEvent>();
    auto locked = std::make_shared<LockedEventReceiver>();
    locked->receiver = std::move(event_rx);
    auto stop = std::make_shared<std::atomic<bool>>(true);
    // The flag is already set, so the call returns before any receive, even though the sender is
    // still alive.
    event_listener(callback_tx, stop, locked, std::make_shared<std::atomic<bool>>(false));
    stop->store(false);
    { auto gone = std::move(event_tx); }
    // With the flag cleared and the only sender dropped, the second call ends through RecvError.
    event_listener(callback_tx, stop, locked, std::make_shared<std::atomic<bool>>(false));
    EXPECT_EQ(capture.messages("sdk_core::tavik::tavik_sdk"),
              (std::vector<std::string>{"====stop event listener====", "error: RecvError"}));
}

}  // namespace
}  // namespace sdk_core::tavik

#include "transport/websocket_connection.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include <openssl/crypto.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "interrupt.hpp"
#include "logging/log.hpp"
#include "testing/test_gateway.hpp"
#include "transport/connection_session.hpp"
#include "transport/waiting_call_registry.hpp"
#include "transport/wire.hpp"

namespace sdk_core::transport {
namespace {

using namespace std::chrono_literals;
using testing::TestGateway;
using Kind = TransportMessage::Kind;

// Failure guard only: every wait below normally ends in milliseconds.
constexpr auto kGuard = 30s;

class WebSocketConnectionTest : public testing::GatewaySuite {
protected:
    static void SetUpTestSuite() { start_gateway({"--both"}); }
    void SetUp() override {
        GatewaySuite::SetUp();
        auto [tx, rx] = channel::unbounded<TransportMessage>();
        tx_ = std::move(tx);
        rx_ = std::move(rx);
    }
    void TearDown() override {
        for (auto& c : opened_) {
            c->shutdown();
            EXPECT_TRUE(c->wait_closed(kGuard));
        }
        GatewaySuite::TearDown();
    }

    static Url url(const std::string& text) { return Url::parse(text).value(); }
    static std::string wss_url() { return gateway_->info_text("wss_url"); }
    static std::string ws_url() { return gateway_->info_text("ws_url"); }

    std::shared_ptr<WebSocketConnection> open(const std::string& text, ConnectionOptions options = {},
                                              ReplyRouter router = {}) {
        auto c = WebSocketConnection::connect(url(text), std::nullopt, tx_, options, std::move(router));
        EXPECT_TRUE(c) << (c ? "" : c.error().message());
        if (!c) return nullptr;
        opened_.push_back(*c);
        return *c;
    }

    // A connection opened on a gateway whose records were cleared, once the gateway has it.
    std::shared_ptr<WebSocketConnection> open_seen(const std::string& address, ConnectionOptions options = {},
                                                   ReplyRouter router = {}) {
        gateway_->expect_ok("clear");
        auto c = open(address, options, std::move(router));
        if (c) gateway_->expect_ok("wait_connection", {{"count", 1}});
        return c;
    }

    // A new connection to `address` is as good as ever: a request sent on it is answered.
    void expect_a_new_connection_answers(const std::string& address, const ConnectionOptions& options) {
        auto again = open(address, options);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->send_message(R"({"_oprn":"Echo","_requestID":"9"}{})"), WebSocketConnection::SendStatus::Sent);
        const auto reply = next();
        EXPECT_EQ(reply.kind, Kind::Text);
        EXPECT_NE(reply.text.find(R"("_requestID":"9")"), std::string::npos) << reply.text;
    }

    // A quiet connection whose router holds at "hold" and hands "R:<id>" replies to `registry`.
    std::shared_ptr<WebSocketConnection> open_held(const std::string& address, WaitingCallRegistry& registry,
                                                   class Hold& hold);
    // A call made now is answered: the connection reads for it as it reads on its own.
    void expect_a_call_answered(WaitingCallRegistry& registry, WebSocketConnection& c, const std::string& id);

    // Sends a text to every open connection.
    static void push(const std::string& text) { gateway_->expect_ok("push_raw", {{"text", text}}); }

    TransportMessage next() {
        auto m = rx_.recv_timeout(kGuard);
        EXPECT_TRUE(m) << "no transport message";
        return m ? std::move(*m) : TransportMessage::of(Kind::Stop);
    }

    TransportSender tx_;
    TransportReceiver rx_;
    std::vector<std::shared_ptr<WebSocketConnection>> opened_;
};

TEST_F(WebSocketConnectionTest, SendsFramesByteForByteAndHandsRepliesOnAtOnce) {
    // Short, two-byte and eight-byte lengths of the frame header.
    for (const auto& address : {ws_url(), wss_url()}) {
        for (const std::size_t pad : {0U, 200U, 70'000U}) {
            SCOPED_TRACE(address + " " + std::to_string(pad));
            gateway_->expect_ok("clear");
            auto c = open(address);
            ASSERT_TRUE(c);
            const std::string frame = R"({"_oprn":"Echo","_requestID":"0"}{"_json":1,"name":"交易 \"x\")" +
                                      std::string(pad, 'p') + "\"}";
            EXPECT_EQ(c->send_message(frame), WebSocketConnection::SendStatus::Sent);
            auto got = gateway_->expect_ok("wait_frames", {{"count", 1}});
            EXPECT_EQ(got["frames"], json::Value::array({frame}));
            // The default answer echoes the request id.
            auto reply = next();
            ASSERT_EQ(reply.kind, Kind::Text);
            EXPECT_NE(reply.text.find(R"("_requestID":"0")"), std::string::npos) << reply.text;
        }
    }
}

// Texts "R:<id>" are replies for the registry; the rest goes to the transport channel.
ReplyRouter test_router(WaitingCallRegistry& registry) {
    return [&registry](std::string_view text, std::any&) {
        if (!text.starts_with("R:")) return false;
        registry.resolve(1, std::string(text.substr(2)), json::Value(std::string(text)));
        return true;
    };
}

// What a caller gets, or Timeout when nothing came within the guard.
ReplyItem reply_of(ReplyReceiver& receiver) {
    auto got = receiver.recv_timeout(kGuard);
    return got ? std::move(*got) : ReplyItem(std::unexpected(Error(TransportError::Timeout)));
}

TEST_F(WebSocketConnectionTest, WaitingCallersGetTheirRepliesAndEveryOtherTextKeepsItsOrder) {
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        gateway_->expect_ok("clear");
        WaitingCallRegistry registry;
        registry.open(1);
        auto c = open(address, {}, test_router(registry));
        ASSERT_TRUE(c);
        gateway_->expect_ok("wait_connection", {{"count", 1}});

        // A caller waits (over plain TCP it reads the socket itself) while texts and its reply come.
        auto a = registry.register_call("a", 1, c->caller_reading());
        ASSERT_TRUE(a);
        std::thread waiter([&] { EXPECT_EQ(reply_of(*a), ReplyItem(json::Value("R:a"))); });
        push("N1");
        push("R:a");
        push("N2");
        waiter.join();
        EXPECT_EQ(next().text, "N1");
        EXPECT_EQ(next().text, "N2");
        // With nobody waiting, the connection reads on its own again.
        push("N3");
        EXPECT_EQ(next().text, "N3");

        // A reply handed on by another thread reaches a caller that is reading the socket.
        auto b = registry.register_call("b", 1, c->caller_reading());
        ASSERT_TRUE(b);
        std::thread other([&] { EXPECT_EQ(reply_of(*b), ReplyItem(json::Value("given"))); });
        std::this_thread::sleep_for(20ms);  // most likely reading by now; the outcome is the same either way
        EXPECT_EQ(registry.resolve(1, "b", json::Value("given")), ResolveOutcome::Delivered);
        other.join();

        // When the connection ends, a reading caller goes on waiting for what its end brings.
        auto d = registry.register_call("d", 1, c->caller_reading());
        ASSERT_TRUE(d);
        std::thread last([&] {
            EXPECT_EQ(reply_of(*d), ReplyItem(std::unexpected(Error(TransportError::ConnectionClosed))));
        });
        gateway_->expect_ok("drop");
        EXPECT_EQ(next().kind, Kind::Shutdown);
        registry.cancel_all(1);
        last.join();
    }
}

// Says yes from its second question on: a wait armed with it ends after its first slice.
class SecondAskInterrupts final : public interrupt::Check {
public:
    bool interrupted() noexcept override { return ++asked_ >= 2; }

private:
    int asked_ = 0;
};

// No keep-alive timer to wake anything.
ConnectionOptions quiet_options() {
    ConnectionOptions quiet;
    quiet.ping_interval = std::chrono::hours(1);
    quiet.pong_deadline = std::chrono::minutes(59);
    return quiet;
}

// Holds the thread that reads the socket inside the router at the text "hold", until released.
class Hold {
public:
    ReplyRouter around(ReplyRouter inner) {
        return [this, inner = std::move(inner)](std::string_view text, std::any& read) {
            if (text == "hold") {
                std::unique_lock lock(mutex_);
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return released_; });
            }
            return inner(text, read);
        };
    }
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

std::shared_ptr<WebSocketConnection> WebSocketConnectionTest::open_held(const std::string& address,
                                                                       WaitingCallRegistry& registry, Hold& hold) {
    gateway_->expect_ok("clear");
    registry.open(1);
    auto c = open(address, quiet_options(), hold.around(test_router(registry)));
    if (c) gateway_->expect_ok("wait_connection", {{"count", 1}});
    return c;
}

void WebSocketConnectionTest::expect_a_call_answered(WaitingCallRegistry& registry, WebSocketConnection& c,
                                                     const std::string& id) {
    auto call = registry.register_call(id, 1, c.caller_reading());
    ASSERT_TRUE(call);
    std::thread caller([&] { EXPECT_EQ(reply_of(*call), ReplyItem(json::Value("R:" + id))); });
    push("R:" + id);
    caller.join();
}

// The ways a waiting caller's wait ends.
enum class End { Reply, Timeout, Interrupted, Closed };

// Waits for the call's reply, which comes (as `reply`), or not, as `end` says.
void wait_ending(ReplyReceiver& call, End end, const json::Value& reply) {
    switch (end) {
        case End::Reply: EXPECT_EQ(reply_of(call), ReplyItem(reply)); break;
        case End::Timeout: EXPECT_FALSE(call.recv_timeout(300ms)); break;
        case End::Interrupted: {
            SecondAskInterrupts check;
            interrupt::Armed armed(check);
            EXPECT_FALSE(call.recv_timeout(kGuard));
            EXPECT_TRUE(interrupt::interrupted());
            break;
        }
        case End::Closed:
            EXPECT_EQ(reply_of(call), ReplyItem(std::unexpected(Error(TransportError::ConnectionClosed))));
            break;
    }
}

TEST_F(WebSocketConnectionTest, AfterEveryWayACallersReadingEndsTheConnectionReadsOnItsOwn) {
    // The thread reading the socket is held inside the router while a text arrives, so that
    // the connection's own thread is woken while the caller reads; then the caller's turn ends
    // (its reply, its time-out, an interruption). What comes afterwards is still read, with
    // no keep-alive timer to wake anything.
    for (const auto& address : {ws_url(), wss_url()}) {
        for (const End end : {End::Reply, End::Timeout, End::Interrupted}) {
            SCOPED_TRACE(address + " " + std::to_string(static_cast<int>(end)));
            WaitingCallRegistry registry;
            Hold hold;
            auto c = open_held(address, registry, hold);
            ASSERT_TRUE(c);

            auto a = registry.register_call("a", 1, c->caller_reading());
            ASSERT_TRUE(a);
            std::thread caller([&] { wait_ending(*a, end, json::Value("R:a")); });
            std::this_thread::sleep_for(20ms);  // most likely reading by now; the outcome is the same either way
            push("hold");
            ASSERT_TRUE(hold.wait_held());
            push("N-during");
            std::this_thread::sleep_for(20ms);  // most likely woke a thread by now
            hold.release();
            if (end == End::Reply) push("R:a");
            caller.join();

            push("N-after");
            EXPECT_EQ(next().text, "hold");
            EXPECT_EQ(next().text, "N-during");
            EXPECT_EQ(next().text, "N-after");
            expect_a_call_answered(registry, *c, "b");
        }
    }
}

TEST_F(WebSocketConnectionTest, NoTextIsStrandedWhileCallersTakeTheReadingAndGiveItBack) {
    // Every answer comes at once, a text on each side of it. The caller that reads the reply
    // hands it on after a pause, so the text behind it may land once the caller's last read is
    // over and before it gives the reading back: it must still be read before the next call.
    constexpr int kCalls = 150;
    auto raw = [](const std::string& text) { return json::Value{{"type", "raw"}, {"text", text}}; };
    ConnectionOptions quiet;
    quiet.ping_interval = std::chrono::hours(1);
    quiet.pong_deadline = std::chrono::minutes(59);
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        gateway_->expect_ok("clear");
        for (int i = 0; i < kCalls; ++i) {
            const std::string id = std::to_string(i);
            gateway_->expect_ok("script_reply",
                                {{"oprn", "Echo"},
                                 {"once", true},
                                 {"frames", json::Value::array({raw("before " + id), raw("R:" + id), raw("after " + id)})}});
        }
        WaitingCallRegistry registry;
        registry.open(1);
        auto router = [slow = test_router(registry)](std::string_view text, std::any& read) {
            if (text.starts_with("R:")) std::this_thread::sleep_for(1ms);
            return slow(text, read);
        };
        auto c = open(address, quiet, router);
        ASSERT_TRUE(c);
        for (int i = 0; i < kCalls; ++i) {
            const std::string id = std::to_string(i);
            SCOPED_TRACE(id);
            auto call = registry.register_call(id, 1, c->caller_reading());
            ASSERT_TRUE(call);
            ASSERT_EQ(c->send_message(R"({"_oprn":"Echo","_requestID":")" + id + R"("}{"_json":1})"),
                      WebSocketConnection::SendStatus::Sent);
            ASSERT_EQ(reply_of(*call), ReplyItem(json::Value("R:" + id)));
            ASSERT_EQ(next().text, "before " + id);
            ASSERT_EQ(next().text, "after " + id);
        }
    }
}

// The gateway's default answer carries the request's id in its header: the answer is that
// call's reply; "R:<id>" texts are replies too; the rest goes to the transport channel.
ReplyRouter answer_router(WaitingCallRegistry& registry) {
    return [&registry, replies = test_router(registry)](std::string_view text, std::any& read) {
        constexpr std::string_view key = R"("_requestID":")";
        const auto at = text.find(key);
        if (at == std::string_view::npos) return replies(text, read);
        const auto start = at + key.size();
        const std::string id(text.substr(start, text.find('"', start) - start));
        registry.resolve(1, id, json::Value("answer " + id));
        return true;
    };
}

TEST_F(WebSocketConnectionTest, TheReadingGoesFromCallerToCallerWhileRepliesAndNoticesInterleave) {
    // Callers on several threads call at once: while one reads, the others queue, and each
    // caller whose reply is in hands the reading to one still waiting; notices come between
    // the replies. Every caller gets its own reply, every notice comes once and in order,
    // and once the last caller is gone the connection reads on its own again (no keep-alive
    // timer to wake it).
    constexpr int kThreads = 6;
    constexpr int kCalls = 60;
    constexpr int kNotices = 100;
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        gateway_->expect_ok("clear");
        WaitingCallRegistry registry;
        registry.open(1);
        auto c = open(address, quiet_options(), answer_router(registry));
        ASSERT_TRUE(c);
        gateway_->expect_ok("wait_connection", {{"count", 1}});

        std::vector<std::thread> callers;
        for (int t = 0; t < kThreads; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i) {
                    const std::string id = std::to_string(t) + "-" + std::to_string(i);
                    auto call = registry.register_call(id, 1, c->caller_reading());
                    ASSERT_TRUE(call);
                    ASSERT_EQ(c->send_message(R"({"_oprn":"Echo","_requestID":")" + id + R"("}{"_json":1})"),
                              WebSocketConnection::SendStatus::Sent);
                    ASSERT_EQ(reply_of(*call), ReplyItem(json::Value("answer " + id)));
                }
            });
        }
        std::thread pusher([&] {
            for (int n = 0; n < kNotices; ++n) push("N" + std::to_string(n));
        });
        for (auto& caller : callers) caller.join();
        pusher.join();
        push("N-last");
        for (int n = 0; n < kNotices; ++n) ASSERT_EQ(next().text, "N" + std::to_string(n));
        EXPECT_EQ(next().text, "N-last");
        EXPECT_EQ(registry.size(), 0U);
    }
}

TEST_F(WebSocketConnectionTest, AQueuedCallerLeavesTheQueueEveryWayItsWaitEnds) {
    // One caller reads and is held inside the router while a second one queues behind it;
    // the queued one's wait ends (its reply handed on by another thread, its time-out, an
    // interruption, the connection's end) before the reader's reply comes. The reading never
    // goes to a caller that has left: what comes afterwards is still read.
    for (const auto& address : {ws_url(), wss_url()}) {
        for (const End end : {End::Reply, End::Timeout, End::Interrupted, End::Closed}) {
            SCOPED_TRACE(address + " " + std::to_string(static_cast<int>(end)));
            WaitingCallRegistry registry;
            Hold hold;
            auto c = open_held(address, registry, hold);
            ASSERT_TRUE(c);

            auto a = registry.register_call("a", 1, c->caller_reading());
            ASSERT_TRUE(a);
            std::thread reader([&] { wait_ending(*a, end == End::Closed ? End::Closed : End::Reply, json::Value("R:a")); });
            std::this_thread::sleep_for(20ms);  // most likely reading by now; the outcome is the same either way
            push("hold");
            ASSERT_TRUE(hold.wait_held());
            auto b = registry.register_call("b", 1, c->caller_reading());
            ASSERT_TRUE(b);
            std::thread queued([&] { wait_ending(*b, end, json::Value("given")); });
            std::this_thread::sleep_for(20ms);  // most likely queued by now
            if (end == End::Reply) {
                EXPECT_EQ(registry.resolve(1, "b", json::Value("given")), ResolveOutcome::Delivered);
            }
            if (end == End::Closed) {
                gateway_->expect_ok("drop");
            } else {
                queued.join();
                push("R:a");
            }
            hold.release();
            EXPECT_EQ(next().text, "hold");
            if (end == End::Closed) {
                EXPECT_EQ(next().kind, Kind::Shutdown);
                registry.cancel_all(1);
                queued.join();
                reader.join();
                continue;
            }
            reader.join();
            push("N-after");
            EXPECT_EQ(next().text, "N-after");
            expect_a_call_answered(registry, *c, "d");
        }
    }
}

TEST_F(WebSocketConnectionTest, ConcurrentSendersEachWriteWholeFrames) {
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        gateway_->expect_ok("clear");
        auto c = open(address);
        ASSERT_TRUE(c);
        gateway_->expect_ok("default_reply", {{"none", true}});
        constexpr int kThreads = 4;
        constexpr int kEach = 25;
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string id = std::to_string(t * 1000 + i);
                    const std::string frame = R"({"_oprn":"X","_requestID":")" + id + R"("}{"pad":")" +
                                              std::string(static_cast<std::size_t>(100 * i), 'a') + "\"}";
                    EXPECT_EQ(c->send_message(frame), WebSocketConnection::SendStatus::Sent);
                }
            });
        }
        for (auto& s : senders) s.join();
        auto got = gateway_->expect_ok("wait_frames", {{"count", kThreads * kEach}});
        ASSERT_EQ(got["frames"].size(), static_cast<std::size_t>(kThreads * kEach));
        auto requests = gateway_->expect_ok("requests")["requests"];
        for (const auto& r : requests) EXPECT_TRUE(r["body"].is_object()) << r.dump();
    }
}

TEST_F(WebSocketConnectionTest, ATextSentRightBehindTheHandshakesAnswerIsRead) {
    gateway_->expect_ok("behaviour", {{"greeting", R"({"_oprn":"Hello"}{})"}});
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        auto c = open(address);
        ASSERT_TRUE(c);
        const auto first = next();
        EXPECT_EQ(first.kind, Kind::Text);
        EXPECT_EQ(first.text, R"({"_oprn":"Hello"}{})");
    }
}

TEST_F(WebSocketConnectionTest, KeepAlivePingsAndPongsKeepTheConnection) {
    ConnectionOptions options;
    options.ping_interval = 1s;
    options.pong_deadline = 900ms;  // generous: a Pong later than this would count as missed
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        gateway_->expect_ok("clear");
        auto c = open(address, options);
        ASSERT_TRUE(c);
        gateway_->expect_ok("wait_pings", {{"count", 2}, {"timeout", 30}});
        // Answered pings report nothing.
        EXPECT_EQ(rx_.try_recv(), std::unexpected(channel::RecvError::Empty));
    }
}

TEST_F(WebSocketConnectionTest, TwoMissedPongsInARowEndTheConnection) {
    gateway_->expect_ok("behaviour", {{"ignore_pings", true}});
    ConnectionOptions options;
    options.ping_interval = 100ms;
    options.pong_deadline = 50ms;
    options.keepalive_clock_unit = 1ms;
    auto c = open(wss_url(), options);
    ASSERT_TRUE(c);
    EXPECT_EQ(next().kind, Kind::PongMissed);
    EXPECT_EQ(next().kind, Kind::PongMissed);
    EXPECT_EQ(next().kind, Kind::Shutdown);
}

TEST_F(WebSocketConnectionTest, TheOpeningCountsAsAPongWithinItsFirstSecond) {
    // Ping and Pong times are whole seconds since the opening: every Ping sent within the
    // first second is answered by the opening itself, so a silent gateway is first missed
    // at a Ping of the next second.
    gateway_->expect_ok("behaviour", {{"ignore_pings", true}});
    ConnectionOptions options;
    options.ping_interval = 100ms;
    options.pong_deadline = 50ms;
    const auto opened_at = std::chrono::steady_clock::now();
    auto c = open(wss_url(), options);
    ASSERT_TRUE(c);
    EXPECT_EQ(next().kind, Kind::PongMissed);
    EXPECT_GE(std::chrono::steady_clock::now() - opened_at, 1s);
    EXPECT_EQ(next().kind, Kind::PongMissed);
    EXPECT_EQ(next().kind, Kind::Shutdown);
}

TEST_F(WebSocketConnectionTest, EveryWayTheGatewayEndsItGivesOneShutdown) {
    for (const auto& [address, how] : {std::pair{wss_url(), "close"}, std::pair{wss_url(), "reset"},
                                       std::pair{wss_url(), "drop"}, std::pair{ws_url(), "close"},
                                       std::pair{ws_url(), "reset"}, std::pair{ws_url(), "drop"}}) {
        SCOPED_TRACE(address + " " + how);
        auto c = open(address);
        ASSERT_TRUE(c);
        gateway_->expect_ok("wait_connection", {{"count", 1}});
        gateway_->expect_ok(how);
        EXPECT_EQ(next().kind, Kind::Shutdown);
        EXPECT_TRUE(c->wait_closed(kGuard));
        EXPECT_EQ(rx_.try_recv(), std::unexpected(channel::RecvError::Empty));
        // Nothing is written once it has ended.
        EXPECT_EQ(c->send_message("{}{}"), WebSocketConnection::SendStatus::NotSent);
        gateway_->expect_ok("clear");
    }
}

TEST_F(WebSocketConnectionTest, TheGatewaysEndIsReadThoughItCameTogetherWithTheLastText) {
    // The thread reading the socket is held inside the router while a text and the gateway's
    // end (FIN, RST) arrive together: one report tells of both, and a read of the text alone
    // leaves the end behind with nothing more to report it.
    ConnectionOptions quiet;
    quiet.ping_interval = std::chrono::hours(1);
    quiet.pong_deadline = std::chrono::minutes(59);
    for (const auto& address : {ws_url(), wss_url()}) {
        for (const std::string how : {"drop", "reset"}) {
            SCOPED_TRACE(address + " " + how);
            gateway_->expect_ok("clear");
            std::mutex mutex;
            std::condition_variable changed;
            bool held = false;
            bool released = false;
            auto router = [&](std::string_view text, std::any&) {
                if (text == "hold") {
                    std::unique_lock lock(mutex);
                    held = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return released; });
                }
                return false;
            };
            auto c = open(address, quiet, router);
            ASSERT_TRUE(c);
            gateway_->expect_ok("wait_connection", {{"count", 1}});
            push("hold");
            {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(changed.wait_for(lock, kGuard, [&] { return held; }));
            }
            push("last");
            gateway_->expect_ok(how);
            std::this_thread::sleep_for(20ms);  // most likely both came by now; the outcome is the same either way
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
            std::vector<std::string> texts;
            for (auto m = next(); m.kind != Kind::Shutdown; m = next()) {
                ASSERT_EQ(m.kind, Kind::Text);
                texts.push_back(m.text);
            }
            // A reset may take the text it overtook with it.
            if (how == "drop") {
                EXPECT_EQ(texts, (std::vector<std::string>{"hold", "last"}));
            }
            EXPECT_TRUE(c->wait_closed(kGuard));
        }
    }
}

TEST_F(WebSocketConnectionTest, AGatewayCloseEndsTheConnectionThoughTheGatewayKeepsItOpen) {
    // The gateway sends Close, reads nothing more and never closes TCP (nor TLS).
    ConnectionOptions options;
    options.close_timeout = 200ms;
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        auto c = open_seen(address, options);
        ASSERT_TRUE(c);
        gateway_->expect_ok("close_keep_open", {{"code", 4001}, {"reason", "bye"}});
        EXPECT_EQ(next().kind, Kind::Shutdown);
        EXPECT_TRUE(c->wait_closed(kGuard));  // the socket is cut: the gateway never closes it
        EXPECT_EQ(c->send_message("{}{}"), WebSocketConnection::SendStatus::NotSent);
        EXPECT_EQ(rx_.try_recv(), std::unexpected(channel::RecvError::Empty));
    }
}

TEST_F(WebSocketConnectionTest, ABinaryFrameIsMendedAndTheConnectionStays) {
    auto c = open(wss_url());
    ASSERT_TRUE(c);
    gateway_->expect_ok("wait_connection", {{"count", 1}});
    // A binary frame becomes text with U+FFFD.
    gateway_->expect_ok("push_raw", {{"hex", "61ff62"}, {"binary", true}});
    push("{}{\"after\":1}");
    auto first = next();
    ASSERT_EQ(first.kind, Kind::Text);
    EXPECT_EQ(first.text, "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(next().text, "{}{\"after\":1}");
}

TEST_F(WebSocketConnectionTest, ATextFrameThatIsNotUtf8FailsTheConnectionWithCode1007) {
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        auto c = open_seen(address);
        ASSERT_TRUE(c);
        gateway_->expect_ok("push_raw", {{"hex", "7b7d7bff7d"}});
        EXPECT_EQ(next().kind, Kind::Shutdown);  // nothing of it is handed on
        EXPECT_TRUE(c->wait_closed(kGuard));
        EXPECT_EQ(c->send_message("{}{}"), WebSocketConnection::SendStatus::NotSent);
        auto conn = gateway_->expect_ok("wait_disconnect", {{"timeout", 30}})["connection"];
        EXPECT_EQ(testing::member<int>(conn, "close_code", 0), 1007) << conn.dump();
    }
}

TEST_F(WebSocketConnectionTest, ShutdownClosesCleanlyAndRefusesLaterSends) {
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        auto c = open_seen(address);
        ASSERT_TRUE(c);
        c->shutdown();
        EXPECT_EQ(c->send_message("{}{}"), WebSocketConnection::SendStatus::NotSent);
        EXPECT_TRUE(c->wait_closed(kGuard));
        EXPECT_EQ(next().kind, Kind::Shutdown);
        auto conn = gateway_->expect_ok("wait_disconnect", {{"timeout", 30}})["connection"];
        EXPECT_TRUE(testing::member<bool>(conn, "client_closed", false)) << conn.dump();
    }
}

TEST_F(WebSocketConnectionTest, AFrameCutOffIsNeverReportedAsUnsent) {
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        auto c = open_seen(address);
        ASSERT_TRUE(c);
        gateway_->expect_ok("default_reply", {{"none", true}});
        const std::string frame = R"({"_oprn":"X","_requestID":"1"}{"pad":")" +
                                  std::string(32U * 1024U * 1024U, 'a') + "\"}";  // long enough to be cut
        std::thread cutter([&] { gateway_->command("reset"); });
        const auto sent = c->send_message(frame);
        cutter.join();
        // Written whole or in part, or refused with nothing written: the connection ends.
        if (sent == WebSocketConnection::SendStatus::NotSent) {
            EXPECT_EQ(gateway_->expect_ok("frames")["frames"].size(), 0U);
        }
        EXPECT_EQ(next().kind, Kind::Shutdown);
        EXPECT_TRUE(c->wait_closed(kGuard));
        EXPECT_EQ(c->send_message("{}{}"), WebSocketConnection::SendStatus::NotSent);
    }
}

TEST_F(WebSocketConnectionTest, ShutdownDoesNotWaitForeverForTheGatewaysClose) {
    gateway_->expect_ok("behaviour", {{"never_answer_close", true}});
    ConnectionOptions options;
    options.close_timeout = 200ms;
    auto c = open(wss_url(), options);
    ASSERT_TRUE(c);
    gateway_->expect_ok("wait_connection", {{"count", 1}});
    c->shutdown();
    EXPECT_TRUE(c->wait_closed(kGuard));
    EXPECT_EQ(next().kind, Kind::Shutdown);
}

TEST_F(WebSocketConnectionTest, AGatewayThatStopsReadingEndsTheConnectionAtTheWriteLimitAndIsReadMeanwhile) {
    // The gateway stops reading and sends Pings without pause: the Pongs fill the socket and
    // one of them waits for room. What the gateway sends meanwhile is read and handed on; the
    // write fails at its limit and the connection ends, once (no keep-alive runs to end it).
    ConnectionOptions options = quiet_options();
    options.write_stall_limit = 1s;
    const std::vector<std::string> sent{"T1", "T2", "T3", "T4", "T5"};  // one every 0.1 s
    for (const auto& address : {ws_url(), wss_url()}) {
        SCOPED_TRACE(address);
        auto c = open_seen(address, options);
        ASSERT_TRUE(c);
        const auto stopped = std::chrono::steady_clock::now();
        gateway_->expect_ok("stall", {{"texts", json::Value::array({"T1", "T2", "T3", "T4", "T5"})}, {"every", 0.1}});
        std::vector<std::string> texts;
        auto m = next();
        for (; m.kind == Kind::Text; m = next()) texts.push_back(m.text);
        const auto ended_after = std::chrono::steady_clock::now() - stopped;
        EXPECT_EQ(m.kind, Kind::Shutdown);
        if (testing::kFullSpeed) {
            EXPECT_LE(ended_after, options.write_stall_limit + 1s);
        }
        EXPECT_EQ(texts, sent);
        EXPECT_TRUE(c->wait_closed(kGuard));
        EXPECT_EQ(rx_.try_recv(), std::unexpected(channel::RecvError::Empty));
        EXPECT_EQ(c->send_message("{}{}"), WebSocketConnection::SendStatus::NotSent);
        ASSERT_NO_FATAL_FAILURE(expect_a_new_connection_answers(address, options));
    }
}

TEST_F(WebSocketConnectionTest, AWriteEndsAtItsLimitWhileTheIoThreadReadsAFloodOfAnyKind) {
    // The gateway stops reading and floods frames that ask for no answer, more than can be read:
    // the I/O thread's pass never runs dry. A large text fills the socket and waits for room; it
    // fails at its limit all the same, and the connection ends, once.
    ConnectionOptions options = quiet_options();
    options.write_stall_limit = 1s;
    const ReplyRouter flood_texts = [](std::string_view text, std::any&) { return text == "f"; };
    const std::string large(64U << 20U, 'x');
    for (const char* flood : {"pong", "text"}) {
        for (const auto& address : {ws_url(), wss_url()}) {
            SCOPED_TRACE(std::string(flood) + " " + address);
            auto c = open_seen(address, options, flood_texts);
            ASSERT_TRUE(c);
            const auto stopped = std::chrono::steady_clock::now();
            gateway_->expect_ok("stall", {{"flood", flood}, {"texts", json::Value::array({"T1"})}, {"every", 0.01}});
            (void)c->send_message(large);
            auto m = next();
            for (; m.kind == Kind::Text; m = next()) EXPECT_EQ(m.text, "T1");
            const auto ended_after = std::chrono::steady_clock::now() - stopped;
            EXPECT_EQ(m.kind, Kind::Shutdown);
            if (testing::kFullSpeed) {
                EXPECT_LE(ended_after, options.write_stall_limit + 1s);
            }
            EXPECT_TRUE(c->wait_closed(kGuard));
            EXPECT_EQ(rx_.try_recv(), std::unexpected(channel::RecvError::Empty));
            ASSERT_NO_FATAL_FAILURE(expect_a_new_connection_answers(address, options));
        }
    }
}

// A wire over one end of a socket pair whose writes the test decides: its script is given the
// opcodes of each batch's frames and says whether the batch goes out. Reads come from the
// socket, or from `source` when one is given.
class ScriptedWire final : public Wire {
public:
    using Script = std::function<bool(const std::vector<unsigned>& opcodes)>;
    using Source = std::function<IoStep(std::span<char> into)>;
    ScriptedWire(int fd, Script script, Source source = {})
        : fd_(fd), script_(std::move(script)), source_(std::move(source)) {}
    ~ScriptedWire() override { ::close(fd_); }
    ScriptedWire(const ScriptedWire&) = delete;
    ScriptedWire& operator=(const ScriptedWire&) = delete;

    int fd() override { return fd_; }
    IoStep read(std::span<char> into) override {
        if (source_) return source_(into);
        const ssize_t n = ::recv(fd_, into.data(), into.size(), MSG_DONTWAIT);
        if (n > 0) return {IoStep::Kind::Done, static_cast<std::size_t>(n), {}};
        if (n == 0) return {IoStep::Kind::Closed, 0, boost::asio::error::eof};
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStep::Kind::WantRead, 0, {}};
        return {IoStep::Kind::Failed, 0, boost::system::error_code(errno, boost::system::system_category())};
    }
    bool short_read_drains() const override { return true; }
    std::size_t write(std::span<iovec> pieces, Clock::time_point, const RoomWait&) override {
        std::vector<unsigned> opcodes;
        std::size_t total = 0;
        for (std::size_t i = 0; i < pieces.size();) {  // a header, then its payload unless empty
            const auto* header = static_cast<const unsigned char*>(pieces[i].iov_base);
            opcodes.push_back(header[0] & 0x0FU);
            const bool payload = (header[1] & 0x7FU) != 0;
            total += pieces[i++].iov_len;
            if (payload) total += pieces[i++].iov_len;
        }
        return script_(opcodes) ? total : 0;
    }

private:
    const int fd_;
    const Script script_;
    const Source source_;
};

TEST(DirectSession, AWriteThatFailsEndsTheConnectionOnceWhicheverFrameItWasWriting) {
    constexpr unsigned kText = 0x1, kClose = 0x8, kPing = 0x9, kPong = 0xA;
    for (const unsigned failing : {kPing, kPong, kClose, kText}) {
        SCOPED_TRACE(failing);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const int gateway = pair[1];
        // A text is written by the caller that finds the writer idle, held there until a second
        // caller's text has been queued behind it: that batch, written by the first caller, fails.
        std::promise<void> writing, queued;
        auto queued_done = queued.get_future().share();
        int texts = 0;
        auto script = [&](const std::vector<unsigned>& opcodes) {
            if (std::ranges::find(opcodes, kText) != opcodes.end() && ++texts == 1) {
                writing.set_value();
                queued_done.wait();
                return true;
            }
            return std::ranges::find(opcodes, failing) == opcodes.end();
        };
        auto [tx, rx] = channel::unbounded<TransportMessage>();
        // The keep-alive's first Ping goes out at once; its check comes only after the test.
        auto session = make_direct_session(std::make_unique<ScriptedWire>(pair[0], script), "", std::nullopt, tx,
                                           quiet_options(), {});
        if (failing == kPong) {
            const std::array<unsigned char, 3> ping{0x89, 0x01, 'x'};  // a gateway's Ping
            ASSERT_EQ(::write(gateway, ping.data(), ping.size()), 3);
        } else if (failing == kClose) {
            session->shutdown();
        } else if (failing == kText) {
            std::thread first([&] { EXPECT_EQ(session->send_message("first"), WebSocketConnection::SendStatus::Sent); });
            writing.get_future().wait();
            EXPECT_EQ(session->send_message("second"), WebSocketConnection::SendStatus::Sent);  // queued
            queued.set_value();
            first.join();
        }
        auto m = rx.recv_timeout(kGuard);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, Kind::Shutdown);
        EXPECT_TRUE(session->wait_closed(kGuard));
        EXPECT_EQ(rx.try_recv(), std::unexpected(channel::RecvError::Empty));
        EXPECT_EQ(session->send_message("{}{}"), WebSocketConnection::SendStatus::NotSent);
        // The gateway's side sees the end.
        std::array<char, 16> rest{};
        EXPECT_EQ(::recv(gateway, rest.data(), rest.size(), 0), 0);
        if (failing != kText) queued.set_value();
        ::close(gateway);
    }
}

TEST(DirectSession, ThePingsOfOneReadAreAnsweredInOneWrite) {
    // A flood of Pings is answered a read at a time, not a system call a Pong.
    constexpr unsigned kPing = 0x9, kPong = 0xA;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::mutex mutex;
    std::condition_variable written;
    std::vector<std::vector<unsigned>> batches;
    auto script = [&](const std::vector<unsigned>& opcodes) {
        {
            std::lock_guard lock(mutex);
            batches.push_back(opcodes);
        }
        written.notify_all();
        return true;
    };
    const auto seen = [&](const std::vector<unsigned>& batch) {
        std::unique_lock lock(mutex);
        return written.wait_for(lock, kGuard, [&] { return std::ranges::find(batches, batch) != batches.end(); });
    };
    auto [tx, rx] = channel::unbounded<TransportMessage>();
    auto session = make_direct_session(std::make_unique<ScriptedWire>(pair[0], script), "", std::nullopt, tx,
                                       quiet_options(), {});
    ASSERT_TRUE(seen({kPing}));  // the keep-alive's first Ping: the writer is idle again
    const std::array<unsigned char, 9> pings{0x89, 0x01, 'a', 0x89, 0x01, 'b', 0x89, 0x01, 'c'};
    ASSERT_EQ(::write(pair[1], pings.data(), pings.size()), 9);
    EXPECT_TRUE(seen({kPong, kPong, kPong}));
    ::close(pair[1]);  // the gateway's end
    auto m = rx.recv_timeout(kGuard);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Shutdown);
    EXPECT_TRUE(session->wait_closed(kGuard));
}

TEST(DirectSession, PingsThatComeFasterThanTheyAreReadAreStillAnswered) {
    // The socket never runs dry of Pings: their Pongs go out all the same, a part at a time,
    // and the first that cannot be written ends the connection.
    constexpr unsigned kPong = 0xA;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::atomic<int> pong_batches{0};
    auto script = [&](const std::vector<unsigned>& opcodes) {
        if (std::ranges::find(opcodes, kPong) == opcodes.end()) return true;
        return ++pong_batches < 3;  // the third batch of Pongs fails
    };
    auto flood = [](std::span<char> into) {  // every read a full one, of whole Pings
        const std::size_t pings = into.size() / 4;
        for (std::size_t i = 0; i < pings; ++i) {
            const std::array<char, 4> ping{static_cast<char>(0x89), 0x02, 'p', 'q'};
            std::ranges::copy(ping, into.begin() + static_cast<std::ptrdiff_t>(4 * i));
        }
        return IoStep{IoStep::Kind::Done, 4 * pings, {}};
    };
    auto [tx, rx] = channel::unbounded<TransportMessage>();
    auto session = make_direct_session(std::make_unique<ScriptedWire>(pair[0], script, flood), "", std::nullopt, tx,
                                       quiet_options(), {});
    auto m = rx.recv_timeout(kGuard);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Shutdown);
    EXPECT_EQ(pong_batches.load(), 3);
    EXPECT_TRUE(session->wait_closed(kGuard));
    ::close(pair[1]);
}

TEST(DirectSession, AWriteEndsAtItsLimitWhileAnotherThreadReadsAFloodThatNeverRunsDry) {
    // The I/O thread reads a flood (Pongs, or texts) that never runs dry, for as long as it
    // lasts; the socket is full and has something to read. A text's write waits for room and
    // fails at its limit, long before the flood would end.
    constexpr auto kFloodLasts = 10s;
    struct Case {
        const char* name;
        std::array<char, 3> frame;  // repeated without end
        std::size_t size;
    };
    const Case cases[] = {{"pongs", {static_cast<char>(0x8A), 0x00, 0}, 2},
                          {"texts", {static_cast<char>(0x81), 0x01, 'f'}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
        const std::vector<char> fill(64 * 1024);
        while (::send(pair[0], fill.data(), fill.size(), MSG_DONTWAIT) > 0) {
        }
        ASSERT_EQ(::write(pair[1], "x", 1), 1);  // something to read, which only the flood is read for
        const auto flood_ends = std::chrono::steady_clock::now() + kFloodLasts;
        auto flood = [&](std::span<char> into) {
            if (std::chrono::steady_clock::now() >= flood_ends) return IoStep{IoStep::Kind::WantRead, 0, {}};
            const std::size_t frames = into.size() / c.size;
            for (std::size_t i = 0; i < frames; ++i) std::copy_n(c.frame.begin(), c.size, into.begin() + i * c.size);
            return IoStep{IoStep::Kind::Done, frames * c.size, {}};
        };
        // The socket never takes a text: its write waits for room until it is told there is none.
        class FullWire final : public Wire {
        public:
            FullWire(int fd, ScriptedWire::Source source) : inner_(fd, [](const auto&) { return true; }, std::move(source)) {}
            int fd() override { return inner_.fd(); }
            IoStep read(std::span<char> into) override { return inner_.read(into); }
            bool short_read_drains() const override { return true; }
            std::size_t write(std::span<iovec> pieces, Clock::time_point deadline, const RoomWait& wait) override {
                const auto* header = static_cast<const unsigned char*>(pieces[0].iov_base);
                if ((header[0] & 0x0FU) != 0x1U) return inner_.write(pieces, deadline, wait);
                while (wait(deadline)) {
                }
                return 0;
            }

        private:
            ScriptedWire inner_;
        };
        auto [tx, rx] = channel::unbounded<TransportMessage>();
        ConnectionOptions options = quiet_options();
        options.write_stall_limit = 1s;
        const ReplyRouter flood_texts = [](std::string_view text, std::any&) { return text == "f"; };
        auto session = make_direct_session(std::make_unique<FullWire>(pair[0], flood), "", std::nullopt, tx, options,
                                           flood_texts);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(session->send_message("order"), WebSocketConnection::SendStatus::NotSent);
        const auto m = rx.recv_timeout(kGuard);
        const auto ended_after = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, Kind::Shutdown);
        EXPECT_LT(ended_after, kFloodLasts - 2s);
        if (testing::kFullSpeed) {
            EXPECT_LE(ended_after, options.write_stall_limit + 1s);
        }
        // The ended connection is read no further: its thread is done.
        EXPECT_TRUE(session->wait_closed(kGuard));
        EXPECT_LT(std::chrono::steady_clock::now(), flood_ends);
        ::close(pair[1]);
    }
}

TEST(DirectSession, PingsReadBeforeTheGatewaysCloseAreAnsweredBeforeItAndNothingFollowsOurs) {
    // A Ping and a Close come in one read. When the Close is the gateway's to begin with, the
    // Pong goes out first, then the answer to the Close; after a Close of ours, nothing does.
    constexpr unsigned kClose = 0x8, kPing = 0x9, kPong = 0xA;
    for (const bool ours_first : {false, true}) {
        SCOPED_TRACE(ours_first ? "our Close first" : "the gateway's Close first");
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::mutex mutex;
        std::condition_variable written;
        std::vector<unsigned> opcodes;  // of every frame written, in order
        auto script = [&](const std::vector<unsigned>& batch) {
            {
                std::lock_guard lock(mutex);
                opcodes.insert(opcodes.end(), batch.begin(), batch.end());
            }
            written.notify_all();
            return true;
        };
        const auto seen = [&](std::size_t count) {
            std::unique_lock lock(mutex);
            return written.wait_for(lock, kGuard, [&] { return opcodes.size() >= count; });
        };
        auto [tx, rx] = channel::unbounded<TransportMessage>();
        auto session = make_direct_session(std::make_unique<ScriptedWire>(pair[0], script), "", std::nullopt, tx,
                                           quiet_options(), {});
        ASSERT_TRUE(seen(1));  // the keep-alive's first Ping
        if (ours_first) {
            session->shutdown();
            ASSERT_TRUE(seen(2));
        }
        const std::array<unsigned char, 7> ping_close{0x89, 0x01, 'a', 0x88, 0x02, 0x03, 0xE8};
        ASSERT_EQ(::write(pair[1], ping_close.data(), ping_close.size()), 7);
        auto m = rx.recv_timeout(kGuard);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, Kind::Shutdown);
        EXPECT_TRUE(session->wait_closed(kGuard));
        const std::vector<unsigned> expected =
            ours_first ? std::vector<unsigned>{kPing, kClose} : std::vector<unsigned>{kPing, kPong, kClose};
        std::lock_guard lock(mutex);
        EXPECT_EQ(opcodes, expected);
        ::close(pair[1]);
    }
}

TEST_F(WebSocketConnectionTest, RedirectsFollowTheNewAddress) {
    const auto first = gateway_->expect_ok("redirect_chain", {{"hops", 3}})["url"].get<std::string>();
    auto c = open(first);
    ASSERT_TRUE(c);
    auto handshakes = gateway_->expect_ok("handshakes")["handshakes"];
    ASSERT_EQ(handshakes.size(), 4U);
    const auto port = std::to_string(url(wss_url()).port().value());
    for (const auto& h : handshakes) {
        std::string host;
        for (const auto& header : h["headers"]) {
            if (header[0].get<std::string>() == "Host") host = header[1].get<std::string>();
        }
        EXPECT_EQ(host, "localhost:" + port) << h.dump();
    }
}

TEST_F(WebSocketConnectionTest, RedirectToAnotherHostNamesThatHost) {
    const auto port = std::to_string(url(wss_url()).port().value());
    gateway_->expect_ok("redirect", {{"path", "/elsewhere"}, {"location", "wss://127.0.0.1:" + port + "/TASP/XCPXWS"}});
    ASSERT_TRUE(open("wss://localhost:" + port + "/elsewhere"));
    const auto handshakes = gateway_->expect_ok("handshakes")["handshakes"];
    std::vector<std::string> hosts;
    for (const auto& h : handshakes) {
        for (const auto& header : h["headers"]) {
            if (header[0].get<std::string>() == "Host") hosts.push_back(header[1].get<std::string>());
        }
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"localhost:" + port, "127.0.0.1:" + port}));
}

TEST_F(WebSocketConnectionTest, RedirectLimits) {
    struct Case {
        int hops;
        bool opens;
    };
    for (const Case c : {Case{254, true}, Case{255, false}}) {
        SCOPED_TRACE(c.hops);
        gateway_->expect_ok("clear");
        const auto first = gateway_->expect_ok("redirect_chain", {{"hops", c.hops}, {"scheme", "ws"}})["url"];
        auto opened = WebSocketConnection::connect(url(first.get<std::string>()), std::nullopt, tx_);
        EXPECT_EQ(opened.has_value(), c.opens);
        if (opened) {
            (*opened)->shutdown();
            EXPECT_TRUE((*opened)->wait_closed(kGuard));
        } else {
            EXPECT_NE(opened.error().message().find("HTTP error: 302"), std::string::npos) << opened.error().message();
        }
    }
}

TEST_F(WebSocketConnectionTest, RefusedOpenings) {
    gateway_->expect_ok("redirect", {{"path", "/no-location"}, {"location", nullptr}, {"status", 301}});
    gateway_->expect_ok("redirect_to_plain");
    gateway_->expect_ok("refuse", {{"path", "/forbidden"}, {"status", 403}});
    const auto base = url(wss_url());
    const std::string origin = "wss://localhost:" + std::to_string(base.port().value());
    struct Case {
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {origin + "/no-location", "HTTP error: 301"},
        {wss_url(), "refused a redirect"},  // wss -> ws
        {origin + "/forbidden", "HTTP error: 403"},
        {"http://localhost/", "URL scheme not supported"},
        {"ws://127.0.0.1:1/", "Unable to connect"},
    };
    for (const auto& c : cases) {
        auto opened = WebSocketConnection::connect(url(c.url), std::nullopt, tx_);
        ASSERT_FALSE(opened) << c.url;
        EXPECT_NE(opened.error().message().find(c.error), std::string::npos) << c.url << ": " << opened.error().message();
    }
    EXPECT_EQ(rx_.try_recv(), std::unexpected(channel::RecvError::Empty));  // nothing ran
}

TEST_F(WebSocketConnectionTest, PortFollowsTheSchemeWhenTheUrlGivesNone) {
    logging::LogCapture capture;
    ConnectionOptions options;
    options.connect_timeout = 2s;
    options.handshake_timeout = 2s;
    struct Case {
        const char* url;
        const char* line;
    };
    for (const Case c : {Case{"ws://127.0.0.1/x", "Trying to contact ws://127.0.0.1/x at 127.0.0.1:80..."},
                         Case{"wss://127.0.0.1/x", "Trying to contact wss://127.0.0.1/x at 127.0.0.1:443..."}}) {
        auto opened = WebSocketConnection::connect(url(c.url), std::nullopt, tx_, options);
        if (opened) (*opened)->shutdown();
        const auto lines = capture.messages("sdk_core::transport::base_websocket_client");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.url;
    }
}

TEST_F(WebSocketConnectionTest, CertificateIsVerified) {
    // Without the test authority among the trust roots, the gateway is not trusted.
    ::setenv("SSL_CERT_FILE", "/nonexistent/roots.pem", 1);
    EXPECT_FALSE(WebSocketConnection::connect(url(wss_url()), std::nullopt, tx_));
    ::unsetenv("SSL_CERT_FILE");
    auto opened = WebSocketConnection::connect(url(wss_url()), std::nullopt, tx_);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message().find("certificate verify failed"), std::string::npos)
        << opened.error().message();
    // An address the certificate names is checked as an address.
    ::setenv("SSL_CERT_FILE", gateway_->ca_path().c_str(), 1);
    const auto port = std::to_string(url(wss_url()).port().value());
    EXPECT_TRUE(open("wss://127.0.0.1:" + port + "/TASP/XCPXWS"));
}

// ---- a process that exits with a connection open

constexpr const char* kExitChildUrl = "TAVIK_EXIT_CHILD_URL";

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

std::size_t threads_before_connecting = 0;

// Runs when OpenSSL's exit clean-up starts: by then no thread of a connection may be left.
void check_no_connection_thread() {
    if (thread_count() > threads_before_connecting) {
        static constexpr char kText[] = "a connection thread still runs at OpenSSL's exit clean-up\n";
        (void)!::write(2, kText, sizeof kText - 1);
        ::_exit(3);
    }
}

// The child: opens a connection, keeps it busy and exits with it open.
[[noreturn]] void exit_with_a_live_connection(const char* url) {
    std::thread([] {}).join();  // a sanitiser's own helper thread, started with the first thread, counts too
    threads_before_connecting = thread_count();
    auto [tx, rx] = channel::unbounded<TransportMessage>();
    auto c = WebSocketConnection::connect(Url::parse(url).value(), std::nullopt, tx);
    if (!c) {
        std::fprintf(stderr, "no connection: %s\n", c.error().message().c_str());
        std::_Exit(4);
    }
    (void)(*c)->send_message(R"({"_oprn":"Echo","_requestID":"0"}{})");
    OPENSSL_atexit(check_no_connection_thread);
    std::exit(0);
}

// Runs this test binary again as the child; its exit status, or -1 when it had to be killed.
int run_exit_child(const std::string& url) {
    const std::string filter = "--gtest_filter=WebSocketConnectionExit.*";
    std::vector<std::string> env_text{std::string(kExitChildUrl) + "=" + url};
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -2;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{pidfd, POLLIN, 0};
    if (pidfd < 0 || ::poll(&ended, 1, 60'000) != 1) ::kill(pid, SIGKILL);
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WebSocketConnectionExit, AProcessExitsCleanlyWithAConnectionOpen) {
    if (const char* url = std::getenv(kExitChildUrl)) exit_with_a_live_connection(url);
    std::string error;
    auto gateway = TestGateway::start(error);
    ASSERT_TRUE(gateway) << error;
    ::setenv("SSL_CERT_FILE", gateway->ca_path().c_str(), 1);
    for (int run = 0; run < 5; ++run) EXPECT_EQ(run_exit_child(gateway->url()), 0) << "run " << run;
    ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace sdk_core::transport

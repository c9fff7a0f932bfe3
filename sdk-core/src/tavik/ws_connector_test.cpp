/*
 * Runs the WsConnector against a scripted test gateway, which the tests drive with commands, and
 * checks the exact request frames, how replies reach concurrent callers, request ids across
 * refused calls and reconnections, every way a connection can end, notice routing, log masking and
 * thread cost. The fixture builds a connector with fresh callback and event channels, a zero
 * settle pause and a short close time-out. Several tests make one awaited call as a sync point: a
 * reply never overtakes earlier messages, so its return means everything pushed before it has been
 * routed. Tests that check the event channel end by destroying the connector and expecting
 * `Disconnected`, which shows that no stray event was left behind.
 */
#include "tavik/ws_connector.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "logging/log.hpp"
#include "tavik/methods/method_table.hpp"
#include "testing/test_gateway.hpp"

namespace sdk_core::tavik {
namespace {

using namespace std::chrono_literals;
using testing::member;
using testing::TestGateway;
using EventKind = TransportEvent::Kind;

// Only bounds the waits so that a broken test fails instead of hanging; passing tests get their
// answer well before this.
constexpr auto kGuard = 30s;  // failure guard only
// The log target of the connector's own lines, used to filter captured records.
constexpr const char* kTarget = "sdk_core::tavik::ws_connector";

// A request record for the tests: one text member and, when given, a password.
struct Probe {
    std::string name;
    // Written as "auin" only when set: frames of records built with `{}` carry no such member, as
    // the first test's expected frames show.
    std::optional<std::string> password;
    // Defaults to 1 and is written as "_json", so every expected frame body starts with "_json":1.
    std::int32_t is_json = 1;

    static constexpr std::string_view record_name = "Probe";
    // Each entry pairs a debug name with a wire name; the log test expects the debug text
    // `password: "***"` even when no password is set.
    static constexpr auto request_fields() {
        using namespace models::request;
        return std::array{field<&Probe::name>("name", "name"), field<&Probe::password>("password", "auin"),
                          field<&Probe::is_json>("is_json", "_json")};
    }
};
// A method with an interface puts "_intf" in the request header. `kBareProbe` has none, so its
// header holds only "_oprn" and "_requestID", as the second expected frame shows.
constexpr methods::Method kProbe{"Probe", "ICPXBF"};
constexpr methods::Method kBareProbe{"BareProbe", {}};

// Adds a TAStatus whose code is 0, which the connector's status check accepts;
// FailedReplyStatusIsTheCallsError sets the code to 1 so that the call fails.
json::Value ok_body(json::Value extra = json::Value::object()) {
    extra["TAStatus"] = {{"cause", ""}, {"code", 0}, {"count", 0}, {"date", "20260101"}, {"erro", "0"}, {"time", "120000"}};
    return extra;
}

class WsConnectorTest : public testing::GatewaySuite {
protected:
    // The connector goes first, so its disconnect runs while the gateway still serves.
    void TearDown() override {
        connector_.reset();
        GatewaySuite::TearDown();
    }

    // Each call makes new channels and replaces the fixture's receivers. The connector gets no
    // signer and no connection id. The default reply time-out of 100000000 s is longer than the
    // 30-second awaited-call limit, so that limit is what bounds awaited calls.
    WsConnector& make(std::chrono::nanoseconds reply_timeout = std::chrono::seconds(100000000),
                      WsConnector::Options options = quick(), NoticeParsers parsers = {}) {
        auto [callback_tx, callback_rx] = channel::unbounded<CallbackMessage>();
        auto [event_tx, event_rx] = channel::unbounded<TransportEvent>();
        callbacks_ = std::move(callback_rx);
        events_ = std::move(event_rx);
        connector_ = std::make_unique<WsConnector>(transport::Url::parse(gateway_->url()).value(), std::nullopt,
                                                   reply_timeout, std::move(callback_tx), std::move(event_tx), nullptr,
                                                   std::move(parsers), options);
        return *connector_;
    }
    // Consumes the Connected event, so later `next_event` calls see only what follows it.
    WsConnector& connected(std::chrono::nanoseconds reply_timeout = std::chrono::seconds(100000000),
                           WsConnector::Options options = quick(), NoticeParsers parsers = {}) {
        auto& c = make(reply_timeout, options, std::move(parsers));
        auto opened = c.connect();
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
        EXPECT_EQ(next_event(), EventKind::Connected);
        return c;
    }
    // A zero settle pause starts the message-handling thread at once, and the 500 ms close
    // time-out bounds how long a disconnect waits for the gateway.
    static WsConnector::Options quick() {
        WsConnector::Options options;
        options.settle_pause = 0ns;
        options.connection.close_timeout = 500ms;
        return options;
    }

    // On a time-out it yields `Error`, so the caller's comparison fails instead of reading an
    // empty result.
    EventKind next_event() {
        auto e = events_.recv_timeout(kGuard);
        EXPECT_TRUE(e) << "no event";
        return e ? e->kind() : EventKind::Error;
    }
    static json::Value wait_request(int nth) {
        return gateway_->expect_ok("wait_request", {{"nth", nth}, {"timeout", 30}})["request"];
    }
    // The pending reply must yield exactly one error item, `ConnectionClosed`; a reply body or a
    // time-out fails the test.
    static void expect_closed(PendingReply& reply) {
        auto item = reply.recv_timeout(kGuard);
        ASSERT_TRUE(item) << "no answer";
        ASSERT_FALSE(*item);
        EXPECT_TRUE(item->error().is(TransportError::ConnectionClosed)) << item->error().message();
    }

    std::unique_ptr<WsConnector> connector_;
    CallbackReceiver callbacks_;
    EventReceiver events_;
};


// Three calls on one connection take ids 0, 1 and 2. The first name holds a quote, a newline and
// non-ASCII text, and the expected frame shows the quote and newline escaped and the non-ASCII
// text written as it is.
TEST_F(WsConnectorTest, AwaitedCallsSendExactFramesAndReturnTheirReplies) {
    auto& c = connected();
    EXPECT_TRUE(c.alive());
    auto first = c.call_method(kProbe, Probe{"交易 \"a\"\n", {}});
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(first->root().find("TAStatus"));
    ASSERT_TRUE(c.call_method(kBareProbe, Probe{"b", {}}));
    // The method comes from the shared table and the record is a default AuthEncrypt, so this
    // expected frame is fixed by them and not by Probe.
    ASSERT_TRUE(c.call_method(methods::kExchangeRealtimeToken, models::auth::AuthEncrypt{}));
    const std::vector<std::string> expected = {
        "{\"_intf\":\"ICPXBF\",\"_oprn\":\"Probe\",\"_requestID\":\"0\"}{\"_json\":1,\"name\":\"交易 \\\"a\\\"\\n\"}",
        R"({"_oprn":"BareProbe","_requestID":"1"}{"_json":1,"name":"b"})",
        R"({"_oprn":"Ath3rdAUTHN","_requestID":"2"}{"_json":1,"auau":"VORLA"})",
    };
    // The gateway returns the raw text frames in the order it received them.
    EXPECT_EQ(gateway_->expect_ok("frames")["frames"], json::Value(expected));
}

TEST_F(WsConnectorTest, LogLinesOfTheTwoKindsOfCall) {
    auto& c = connected();
    // The caller's own lines, in order; the message-handling thread's are left out.
    auto callers_lines = [](const logging::LogCapture& capture) {
        std::vector<std::string> out;
        for (const auto& line : capture.messages(kTarget)) {
            if (!line.starts_with("[ws response body]") && !line.starts_with("Inside handle_incoming_messages")) {
                out.push_back(line);
            }
        }
        return out;
    };
    // True only when the counts match and each line starts with its prefix; prefixes let the reply
    // text after "Ok({" vary.
    auto starts = [](const std::vector<std::string>& lines, const std::vector<std::string>& prefixes) {
        if (lines.size() != prefixes.size()) return false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].starts_with(prefixes[i])) return false;
        }
        return true;
    };
    {
        logging::LogCapture capture;
        // An awaited call logs four lines: the frame, the send, the wait with the record's debug
        // text (password masked), and the reply.
        ASSERT_TRUE(c.call_method(kProbe, Probe{"a", {}}));
        const auto lines = callers_lines(capture);
        EXPECT_TRUE(starts(lines, {R"([method call] = {"_intf":"ICPXBF","_oprn":"Probe","_requestID":"0"}{"_json":1,"name":"a"})",
                                   "sent method call to browser via websocket",
                                   R"(waiting for response from call registry: 0 Probe { name: "a", password: "***", is_json: 1 })",
                                   "received response for: 0 Ok({"}))
            << ::testing::PrintToString(lines);
    }
    {
        logging::LogCapture capture;
        // A pending call logs only its frame; the wait below happens in the test, not in the
        // connector.
        auto pending = c.call_method_pending(kBareProbe, Probe{"b", {}});
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->recv_timeout(kGuard));
        const auto lines = callers_lines(capture);
        EXPECT_TRUE(starts(lines, {R"([method call] = {"_oprn":"BareProbe","_requestID":"1"}{"_json":1,"name":"b"})"}))
            << ::testing::PrintToString(lines);
    }
}

TEST_F(WsConnectorTest, FailedReplyStatusIsTheCallsError) {
    auto& c = connected();
    json::Value failed = ok_body();
    failed["TAStatus"]["code"] = 1;
    failed["TAStatus"]["cause"] = "rejected";
    // The gateway answers the next Probe with this failing status; the error message must carry
    // its cause.
    gateway_->expect_ok("script_reply", {{"oprn", "Probe"}, {"body", failed}});
    auto reply = c.call_method(kProbe, Probe{"x", {}});
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().message().find("rejected"), std::string::npos) << reply.error().message();
}

TEST_F(WsConnectorTest, ConcurrentCallersEachGetTheirOwnReply) {
    auto& c = connected();
    // With no default reply the gateway answers nothing by itself, so the test decides the order
    // of the replies.
    gateway_->expect_ok("default_reply", {{"none", true}});
    constexpr int kCallers = 6;
    std::vector<std::thread> callers;
    std::vector<std::string> answers(kCallers);
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            auto reply = c.call_method(kProbe, Probe{"caller" + std::to_string(i), {}});
            // A reply without "echo" gives "?", which fails the comparison below.
            answers[static_cast<std::size_t>(i)] = reply ? member<std::string>(reply->root().to_value(), "echo", "?") : reply.error().message();
        });
    }
    // All six requests must reach the gateway before any reply goes out, so every caller is
    // waiting at once.
    gateway_->expect_ok("wait_frames", {{"count", kCallers}, {"timeout", 30}});
    auto requests = gateway_->expect_ok("requests")["requests"];
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kCallers));
    // Answering in reverse order checks that replies are matched by request id and not by arrival
    // order.
    std::reverse(requests.begin(), requests.end());  // answer in the opposite order
    for (const auto& r : requests) {
        gateway_->expect_ok("push_reply", {{"request_id", r["request_id"]}, {"oprn", "Probe"},
                                           {"body", ok_body({{"echo", r["body"]["name"]}})}});
    }
    for (auto& t : callers) t.join();
    for (int i = 0; i < kCallers; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)], "caller" + std::to_string(i));
}

// The counter belongs to the connector and not to a connection: two calls refused while
// disconnected take no id, and the call after reconnecting gets 1, not 0.
TEST_F(WsConnectorTest, RequestIdsSkipRefusedCallsAndCarryAcrossReconnections) {
    auto& c = connected();
    ASSERT_TRUE(c.call_method(kProbe, Probe{"a", {}}));  // id 0
    c.disconnect();
    EXPECT_EQ(next_event(), EventKind::Disconnect);
    EXPECT_FALSE(c.alive());
    auto refused = c.call_method(kProbe, Probe{"refused", {}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(TransportError::ConnectionClosed));
    auto refused_order = c.call_method_pending(kProbe, Probe{"refused", {}});
    ASSERT_FALSE(refused_order);
    EXPECT_TRUE(refused_order.error().is(TransportError::ConnectionClosed));

    ASSERT_TRUE(c.connect());
    EXPECT_EQ(next_event(), EventKind::Connected);
    ASSERT_TRUE(c.call_method(kProbe, Probe{"b", {}}));  // id 1: the refused calls took none
    auto requests = gateway_->expect_ok("requests")["requests"];
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0]["request_id"], "0");
    EXPECT_EQ(requests[1]["request_id"], "1");
}

// `take_request_id` returns the current value and advances it; after 4294967295, the largest
// 32-bit value, it gives 0. The header writes the id as a decimal string, and an empty interface
// leaves "_intf" out.
TEST(RequestId, WrapsAfterTheLargestValue) {
    std::atomic<std::uint32_t> counter{4294967295U};
    EXPECT_EQ(methods::take_request_id(counter), 4294967295U);
    EXPECT_EQ(methods::take_request_id(counter), 0U);
    EXPECT_EQ(methods::build_request_header({"4294967295", {}, "XCPRecover", "", false}),
              R"({"_oprn":"XCPRecover","_requestID":"4294967295"})");
}

// The hand-built header must match `json::write` of the same members byte for byte, escapes
// included.
TEST(RequestHeader, IsWhatTheJsonWriterWritesForTheSameMembers) {
    struct Case {
        std::string id;
        std::string_view oprn;
        std::string_view intf;
    };
    const Case cases[] = {
        {"0", "GetXBFTXOrd", "ICPXBF"},
        {"17", "AthMFAAUTHN", ""},
        {"9", "Odd\"code\\", "line\nbreak"},   // escapes
        {"9", "\x01ctl", "交易"},                   // a control character, non-ASCII
    };
    for (const auto& k : cases) {
        json::Value tree = json::Value::object();
        // An empty interface means no "_intf" member, matching what the builder does.
        if (!k.intf.empty()) tree["_intf"] = std::string(k.intf);
        tree["_oprn"] = std::string(k.oprn);
        tree["_requestID"] = k.id;
        EXPECT_EQ(methods::build_request_header({k.id, {}, k.oprn, k.intf, false}), json::write(tree));
    }
}

// In each case one order and one awaited call are held by the gateway when the connection ends.
// Both must get `ConnectionClosed`, the connector must be not alive, and exactly one Disconnect
// must be sent.
TEST_F(WsConnectorTest, EveryKindOfDisconnectionAnswersWaitersAndIsAnnounced) {
    struct Case {
        const char* name;
        const char* gateway_command;  // what the gateway does, if anything
        bool ignore_pings;
    };
    const Case cases[] = {{"gateway close", "close", false},
                          {"gateway close, TCP kept open", "close_keep_open", false},
                          {"reset", "reset", false},
                          {"two missed pongs", nullptr, true},
                          {"disconnect", nullptr, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Clears the gateway's state left by the previous case.
        gateway_->expect_ok("clear");
        // Held replies keep both calls waiting. Pings are answered at first in every case; the
        // missed-Pong case switches that off only once both calls wait.
        gateway_->expect_ok("behaviour", {{"hold_replies", true}, {"ignore_pings", false}});
        auto options = quick();
        if (k.ignore_pings) {
            // The gateway answers Pings until both calls wait, then stops. A Pong later than the
            // deadline counts as a miss, so the deadline is generous: while Pongs come, only two
            // in a row that are each over a second late could end the connection early.
            options.connection.ping_interval = 1200ms;
            options.connection.pong_deadline = 1s;
            options.connection.keepalive_clock_unit = 1ms;
        }
        // Each case builds a new connector, so it also gets fresh channels.
        auto& c = connected(std::chrono::seconds(100000000), options);
        auto order = c.call_method_pending(kProbe, Probe{"order", {}});
        ASSERT_TRUE(order) << order.error().message();
        std::optional<Result<json::Document>> awaited;
        // The awaited call blocks until it is answered, so it runs on its own thread.
        std::thread waiter([&] { awaited = c.call_method(kProbe, Probe{"query", {}}); });
        // Both requests have reached the gateway, so any answer they get now can only come from
        // the shutdown sequence.
        gateway_->expect_ok("wait_held", {{"count", 2}, {"timeout", 30}});

        if (k.gateway_command != nullptr) gateway_->expect_ok(k.gateway_command);
        // Runs beside the waiter thread's call, the one overlap the connector allows.
        if (std::string(k.name) == "disconnect") c.disconnect();
        if (k.ignore_pings) {
            gateway_->expect_ok("behaviour", {{"ignore_pings", true}});
            // A late Pong before the switch may have been missed on its own; the end comes
            // after two misses in a row.
            int misses = 0;
            EventKind event = next_event();
            // Counts the PongMissed events; the first other event must be the Disconnect.
            for (; event == EventKind::PongMissed; event = next_event()) ++misses;
            EXPECT_GE(misses, 2);
            EXPECT_EQ(event, EventKind::Disconnect);
        } else {
            EXPECT_EQ(next_event(), EventKind::Disconnect);
        }
        expect_closed(*order);
        waiter.join();
        ASSERT_TRUE(awaited.has_value());
        ASSERT_FALSE(*awaited);
        EXPECT_TRUE(awaited->error().is(TransportError::ConnectionClosed));
        EXPECT_FALSE(c.alive());
        // Once the connection has ended, a new call is refused.
        auto after = c.call_method(kProbe, Probe{"after", {}});
        EXPECT_FALSE(after);
        connector_.reset();
        // One Disconnect only: nothing more comes before the channel's senders are all gone.
        EXPECT_EQ(events_.recv_timeout(kGuard), std::unexpected(channel::RecvError::Disconnected));
    }
}

TEST_F(WsConnectorTest, DisconnectDoesNotDependOnTheGateway) {
    // The gateway never answers the Close, and the shorter close time-out bounds how long the
    // disconnect waits for it.
    gateway_->expect_ok("behaviour", {{"never_answer_close", true}, {"hold_replies", true}});
    auto options = quick();
    options.connection.close_timeout = 200ms;
    auto& c = connected(std::chrono::seconds(100000000), options);
    auto order = c.call_method_pending(kProbe, Probe{"order", {}});
    ASSERT_TRUE(order);
    gateway_->expect_ok("wait_held", {{"count", 1}, {"timeout", 30}});
    c.disconnect();  // returns although the gateway never answers the Close
    EXPECT_FALSE(c.alive());
    expect_closed(*order);
    EXPECT_EQ(next_event(), EventKind::Disconnect);
    c.disconnect();  // a second time changes nothing
    connector_.reset();
    EXPECT_EQ(events_.recv_timeout(kGuard), std::unexpected(channel::RecvError::Disconnected));
}

TEST_F(WsConnectorTest, RepliesNobodyWaitsForNeverEndTheConnection) {
    logging::LogCapture capture;
    gateway_->expect_ok("behaviour", {{"hold_replies", true}});
    // A 1 s reply time-out, well under the 30-second limit, is what ends the awaited call below.
    auto& c = connected(1s);
    // The message-handling thread also gives up after the reply time-out without any
    // message: keep it busy while the call below times out.
    std::atomic<bool> done{false};
    // Sends a system message every 50 ms so the message-handling thread keeps getting traffic.
    std::thread pusher([&] {
        while (!done.load()) {
            gateway_->command("push_system", {{"body", {{"tick", 1}}}});
            std::this_thread::sleep_for(50ms);
        }
    });
    // The waiter gives up; its reply comes later and is dropped.
    auto late = c.call_method(kProbe, Probe{"late", {}});
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().is(TransportError::Timeout));
    // A pending reply whose receiver the caller dropped.
    { auto dropped = c.call_method_pending(kProbe, Probe{"dropped", {}}); }
    // Both requests are now held; releasing them delivers replies whose waiters are gone.
    gateway_->expect_ok("wait_held", {{"count", 2}, {"timeout", 30}});
    gateway_->expect_ok("release");
    // Unknown and duplicate ids.
    gateway_->expect_ok("push_reply", {{"request_id", "12345"}, {"body", ok_body()}});
    gateway_->expect_ok("push_reply", {{"request_id", "0"}, {"body", ok_body()}});
    gateway_->expect_ok("behaviour", {{"hold_replies", false}});
    // A fresh call after all this must still be answered, which shows the connection survived.
    auto after = c.call_method_pending(kProbe, Probe{"after", {}});
    ASSERT_TRUE(after) << after.error().message();
    auto reply = after->recv_timeout(kGuard);
    done.store(true);
    pusher.join();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(*reply) << reply->error().message();
    EXPECT_TRUE(c.alive());
    // No transport event at all since Connected: nothing ended the connection.
    EXPECT_EQ(events_.try_recv(), std::unexpected(channel::RecvError::Empty));  // no disconnection
    const auto lines = capture.messages("sdk_core::transport::waiting_call_registry");
    EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("duplicate requestID, "); }),
              3);
}

TEST_F(WsConnectorTest, SilenceLongerThanTheReplyTimeOutKeepsTheConnection) {
    // The reply time-out limits a caller's wait only: two calls in a row time out on a
    // connection that hands nothing on meanwhile, and it is still up afterwards.
    logging::LogCapture capture;
    gateway_->expect_ok("behaviour", {{"hold_replies", true}});
    // With a 200 ms reply time-out, each held call gives up quickly.
    auto& c = connected(200ms);
    for (const char* name : {"first", "second"}) {
        auto late = c.call_method(kProbe, Probe{name, ""});
        ASSERT_FALSE(late);
        EXPECT_TRUE(late.error().is(TransportError::Timeout));
    }
    EXPECT_TRUE(c.alive());
    EXPECT_EQ(events_.try_recv(), std::unexpected(channel::RecvError::Empty));  // no disconnection
    gateway_->expect_ok("behaviour", {{"hold_replies", false}});
    // Waited for without the short reply time-out, which a loaded machine may well exceed.
    auto after = c.call_method_pending(kProbe, Probe{"after", ""});
    ASSERT_TRUE(after) << after.error().message();
    auto reply = after->recv_timeout(kGuard);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(*reply) << reply->error().message();
    const auto lines = capture.messages(kTarget);
    // The message-handling thread must not have logged a time-out while listening during the
    // silence.
    EXPECT_EQ(std::find(lines.begin(), lines.end(),
                        "Transport loop got a timeout while listening for messages (Chrome #None)"),
              lines.end());
}

TEST_F(WsConnectorTest, AnOldConnectionsEventsNeverFollowTheNewOnes) {
    // The old connection's message-handling thread is held inside a notice while `connect`
    // runs; it runs its shutdown sequence once released. Its Disconnect comes before the
    // new Connected, or not at all; its calls alone are answered with ConnectionClosed.
    struct Case {
        const char* name;
        const char* gateway_command;   // done to the old connection first, if anything
        bool release_during_connect;   // else only after `connect` has returned
        std::vector<EventKind> events;  // what `connect` brings
    };
    const Case cases[] = {
        {"open, released after connect", nullptr, false, {EventKind::Connected}},
        {"dropped, released after connect", "drop", false, {EventKind::Connected}},
        {"dropped, released during connect", "drop", true, {EventKind::Disconnect, EventKind::Connected}},
        {"open, released during connect", nullptr, true, {EventKind::Disconnect, EventKind::Connected}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gateway_->expect_ok("clear");
        gateway_->expect_ok("behaviour", {{"hold_replies", true}});
        // The parser lambda holds shared pointers, so the latches live as long as the connector's
        // copy of the parsers, even after this loop pass.
        auto entered = std::make_shared<std::latch>(1);
        auto release = std::make_shared<std::latch>(1);
        NoticeParsers parsers;
        // The first filled notice blocks the message-handling thread: it signals `entered`, then
        // waits on `release`.
        parsers.filled = [entered, release](json::Node) -> Result<ParsedNotice> {
            entered->count_down();
            release->wait();
            return ParsedNotice{};
        };
        auto& c = connected(std::chrono::seconds(100000000), quick(), parsers);
        gateway_->expect_ok("push_notice", {{"topic", "XBFTXFIL"}, {"body", {{"domn", 1}}}});
        entered->wait();
        // This order belongs to the old connection; the gateway holds its reply.
        auto old_order = c.call_method_pending(kProbe, Probe{"old", ""});
        ASSERT_TRUE(old_order);
        gateway_->expect_ok("wait_held", {{"count", 1}, {"timeout", 30}});
        if (k.gateway_command != nullptr) gateway_->expect_ok(k.gateway_command);

        std::thread releaser;
        if (k.release_during_connect) {
            releaser = std::thread([&] {
                // Releases the old thread only after the gateway sees a second connection, so the
                // release falls inside `connect`.
                gateway_->expect_ok("wait_connection", {{"count", 2}, {"timeout", 30}});
                release->count_down();
            });
        }
        // `connect` closes the old connection and waits, bounded, for its shutdown. When the old
        // thread is released during that wait, its Disconnect comes first; otherwise its
        // Disconnect comes after the gate has moved to the new connection and is dropped.
        ASSERT_TRUE(c.connect());
        if (releaser.joinable()) releaser.join();
        for (const auto kind : k.events) EXPECT_EQ(next_event(), kind);
        release->count_down();
        // The old connection's shutdown sequence answers its own held order.
        expect_closed(*old_order);

        EXPECT_TRUE(c.alive());
        auto new_order = c.call_method_pending(kProbe, Probe{"new", ""});
        ASSERT_TRUE(new_order);
        // The gateway holds two requests, the old one and the new one; releasing them lets the new
        // reply through on the new connection.
        gateway_->expect_ok("wait_held", {{"count", 2}, {"timeout", 30}});
        gateway_->expect_ok("release");
        auto reply = new_order->recv_timeout(kGuard);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(*reply) << reply->error().message();
        connector_.reset();
        // The new connection's Disconnect, and nothing of the old one's after it.
        EXPECT_EQ(next_event(), EventKind::Disconnect);
        EXPECT_EQ(events_.recv_timeout(kGuard), std::unexpected(channel::RecvError::Disconnected));
    }
}

TEST_F(WsConnectorTest, AReplyNeverOvertakesTheNoticesBeforeIt) {
    // The message-handling thread is held inside the first of three notices while a reply
    // comes in behind them: when the reply reaches its caller, all three have been routed.
    std::latch notice_entered(1);
    std::latch release_notice(1);
    std::atomic<int> seen{0};
    NoticeParsers parsers;
    // `fetch_add` returns the count before it, so only the first notice blocks.
    parsers.filled = [&](json::Node body) -> Result<ParsedNotice> {
        if (seen.fetch_add(1) == 0) {
            notice_entered.count_down();
            release_notice.wait();
        }
        // Returns the written body as the notice text, so the order of the callback messages can
        // be checked.
        return ParsedNotice{json::write(body), {}};
    };
    auto& c = connected(std::chrono::seconds(100000000), quick(), parsers);
    for (int n : {1, 2, 3}) gateway_->expect_ok("push_notice", {{"topic", "XBFTXFIL"}, {"body", {{"n", n}}}});
    notice_entered.wait();
    auto order = c.call_method_pending(kProbe, Probe{"order", ""});
    ASSERT_TRUE(order);
    // The order's request has reached the gateway, so its reply comes in behind the three notices
    // before they are released.
    gateway_->expect_ok("wait_frames", {{"count", 1}});
    release_notice.count_down();
    auto reply = order->recv_timeout(kGuard);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(*reply) << reply->error().message();
    for (const char* text : {R"({"n":1})", R"({"n":2})", R"({"n":3})"}) {
        // The reply has already arrived, so all three notices must already be in the channel.
        auto m = callbacks_.try_recv();  // already there: no wait
        ASSERT_TRUE(m) << text;
        EXPECT_EQ(m->kind, CallbackMessage::Kind::Filled);
        EXPECT_EQ(m->notice.text, std::optional<std::string>(text));
    }
}

TEST_F(WsConnectorTest, NoticesGoThroughTheirReadersToTheCallbackChannel) {
    logging::LogCapture capture;
    // Each reader prefixes its name to the written body and returns an error for a body with a
    // "bad" member.
    auto reader = [](std::string name) {
        return [name](json::Node body) -> Result<ParsedNotice> {
            if (body.find("bad")) return std::unexpected(Error::text("unreadable"));
            return ParsedNotice{name + ":" + json::write(body), {}};
        };
    };
    // Placed by position in NoticeParsers, so each reader's prefix shows which reader handled a
    // notice.
    NoticeParsers parsers{reader("filled"), reader("order"), reader("futopt_order"), reader("futopt_filled")};
    auto& c = connected(std::chrono::seconds(100000000), quick(), parsers);
    using K = CallbackMessage::Kind;
    struct Case {
        json::Value push;
        std::optional<K> kind;
        std::string text;
    };
    // The message kind is chosen from the topic together with the body's "_oxtp" and "domn"
    // values, as each row shows; rows with no kind must produce no callback message.
    const Case cases[] = {
        {{{"topic", "XBFTXORD"}, {"body", {{"_oxtp", 0}}}}, K::Order, R"(order:{"_oxtp":0})"},
        {{{"topic", "XBFTXORD"}, {"body", {{"_oxtp", 15}}}}, K::OrderChanged, R"(order:{"_oxtp":15})"},
        {{{"topic", "XBFTXFIL"}, {"body", {{"n", 1}}}}, K::Filled, R"(filled:{"n":1})"},
        {{{"topic", "XBFTXORD"}, {"body", {{"_oxtp", 10}, {"domn", 2}}}}, K::FutOptOrder,
         R"(futopt_order:{"_oxtp":10,"domn":2})"},
        {{{"topic", "XBFTXORD"}, {"body", {{"_oxtp", 20}, {"domn", 2}}}}, K::FutOptOrderChanged,
         R"(futopt_order:{"_oxtp":20,"domn":2})"},
        {{{"topic", "XBFTXFIL"}, {"body", {{"domn", 2}}}}, K::FutOptFilled, R"(futopt_filled:{"domn":2})"},
        {{{"topic", "XBFTXFIL"}, {"body", {{"bad", 1}}}}, std::nullopt, ""},  // unreadable: dropped
        {{{"topic", "SOMETHING"}, {"body", {{"x", 1}}}}, std::nullopt, ""},   // another topic
        {{{"topic", "NGCCALND"}, {"body", {{"domn", 1}, {"sbdm", 0}, {"lino", 0}, {"mark", "CAL"}, {"sess", 1}}}},
         std::nullopt, ""},  // the calendar: dropped without a word
    };
    for (const auto& k : cases) gateway_->expect_ok("push_notice", k.push);
    gateway_->expect_ok("push_system", {{"body", {{"msg", "hello"}}}});
    // Bad input: not two JSON values, an unknown header, a value of the wrong kind.
    for (const char* bad : {"not json", R"({"x":1}{"a":1})", R"({"_requestID":7,"_oprn":5}{})", R"({"_t":5}{})"}) {
        gateway_->expect_ok("push_raw", {{"text", bad}});
    }
    ASSERT_TRUE(c.call_method(kProbe, Probe{"sync", {}}));  // everything pushed before has been routed
    for (const auto& k : cases) {
        if (!k.kind) continue;
        auto m = callbacks_.try_recv();
        ASSERT_TRUE(m) << k.text;
        EXPECT_EQ(m->kind, *k.kind);
        EXPECT_EQ(m->notice.text, k.text);
    }
    // Exactly the six routed messages, and nothing for the dropped ones.
    EXPECT_EQ(callbacks_.try_recv(), std::unexpected(channel::RecvError::Empty));
    // Records logged under the "notify" target.
    const auto notify = capture.messages("notify");
    EXPECT_NE(std::find(notify.begin(), notify.end(), R"([notify order_change] body={"_oxtp":15})"), notify.end());
    EXPECT_NE(std::find(notify.begin(), notify.end(), R"([notify] systen body={"msg":"hello"})"), notify.end());
    EXPECT_NE(std::find(notify.begin(), notify.end(), R"([notify filled] body={"domn":2})"), notify.end());
    for (const auto& r : capture.records()) {  // the calendar shows only where every text does
        if (r.message.find(R"("mark":"CAL")") != std::string::npos) {
            EXPECT_TRUE(r.message.starts_with("[ws response body]") || r.message.starts_with("received message = "))
                << r.message;
        }
    }
    const auto lines = capture.messages(kTarget);
    // A notice with an unknown topic is logged with its body and the connection goes on.
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(notify else {"x":1}, need to handle)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Incoming message isn't recognised as event or method response: not json"),
              lines.end());
    EXPECT_TRUE(c.alive());
}

TEST_F(WsConnectorTest, SecretsNeverReachTheLog) {
    logging::LogCapture capture;
    // The scripted reply carries an XPSAUTHN object with "auth" and "token" members, which the log
    // must mask.
    gateway_->expect_ok("script_reply",
                        {{"oprn", "Probe"}, {"body", ok_body({{"XPSAUTHN", {{"auth", "tok-secret"}, {"token", "t2"}}}})}});
    auto& c = connected();
    // A password with a character that the JSON text and the debug text both escape.
    auto reply = c.call_method(kProbe, Probe{"user", "pw\"secret"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->root().to_value()["XPSAUTHN"]["auth"], "tok-secret");  // what is received is unchanged
    auto frames = gateway_->expect_ok("frames")["frames"];
    ASSERT_EQ(frames.size(), 1U);
    // The password is sent as given, so masking touches only log text.
    EXPECT_NE(frames[0].get<std::string>().find(R"("auin":"pw\"secret")"), std::string::npos);  // nor what is sent
    bool saw_frame = false;
    bool saw_debug_text = false;
    for (const auto& r : capture.records()) {
        EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("t2\""), std::string::npos) << r.message;
        // The logged frame masks the "auin" value as "***".
        if (r.message.starts_with("[method call] = ")) {
            saw_frame = true;
            EXPECT_NE(r.message.find("\"auin\":\"***\""), std::string::npos) << r.message;
        }
        if (r.message.starts_with("waiting for response from call registry: ")) {
            saw_debug_text = true;
            EXPECT_NE(r.message.find(R"(password: "***")"), std::string::npos) << r.message;
        }
    }
    EXPECT_TRUE(saw_frame);
    EXPECT_TRUE(saw_debug_text);
}

// Each entry in /proc/self/task is one thread of the process, so this counts the process's
// threads.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(WsConnectorTest, AnIdleConnectionCostsItsTwoThreadsOnly) {
    // Built but not connected, so the count is taken before any connection thread starts.
    auto& c = make();
    const std::size_t before = thread_count();
    ASSERT_TRUE(c.connect());
    EXPECT_EQ(next_event(), EventKind::Connected);
    EXPECT_EQ(thread_count(), before + 2);  // its I/O thread and its message-handling thread
}

TEST_F(WsConnectorTest, SecretsSpeltWithEscapesOrHeldInObjectsNeverReachTheLog) {
    logging::LogCapture capture;
    auto& c = connected();
    gateway_->expect_ok("push_raw", {{"text", R"({"_oprn":"X","_requestID":"999"}{"XPSAUTHN":{"\u0061uth":"s3cr3t-1",)"
                                              R"("token":{"v":"s3cr3t-2"},"_sign":[1,"s3cr3t-3"],"auin":424242}})"}});
    // The same holds for a notice body whose key is written with an escape.
    gateway_->expect_ok("push_notice", {{"topic", "XBFTXFIL"}, {"body", {{"to\u006ben", "s3cr3t-4"}}}});
    ASSERT_TRUE(c.call_method(kProbe, Probe{"sync", {}}));  // everything pushed before has been routed
    bool saw_reply = false;
    for (const auto& r : capture.records()) {
        EXPECT_EQ(r.message.find("s3cr3t"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("424242"), std::string::npos) << r.message;
        saw_reply = saw_reply || r.message.find(R"("XPSAUTHN":{"_sign":"***","auin":"***","auth":"***","token":"***"})") !=
                                     std::string::npos;
    }
    EXPECT_TRUE(saw_reply);
}

TEST_F(WsConnectorTest, ConnectFailureChangesNothing) {
    auto& c = make();
    ::setenv("SSL_CERT_FILE", "/nonexistent/roots.pem", 1);
    EXPECT_FALSE(c.connect());
    EXPECT_FALSE(c.alive());
    EXPECT_EQ(events_.try_recv(), std::unexpected(channel::RecvError::Empty));
}

TEST_F(WsConnectorTest, AFrameCutOffByTheGatewayIsNeverReportedAsUnsent) {
    auto& c = connected();
    gateway_->expect_ok("default_reply", {{"none", true}});
    // 32 × 1024 × 1024 = 33554432 bytes, so the gateway's reset from the other thread can land
    // while the frame is being written.
    const std::string name(32U * 1024U * 1024U, 'x');  // long enough to be cut in the middle
    std::thread cutter([&] { gateway_->command("reset"); });
    auto order = c.call_method_pending(kProbe, Probe{name, {}});
    cutter.join();
    if (order) {
        // Written whole or in part: the answer comes through the connection's shutdown.
        expect_closed(*order);
    } else {
        // Refused only when nothing was written.
        EXPECT_TRUE(order.error().is(TransportError::ConnectionClosed));
        // A refusal must mean that the gateway received no frame at all.
        EXPECT_EQ(gateway_->expect_ok("frames")["frames"].size(), 0U);
    }
    // However the send went, the reset ends the connection with exactly one Disconnect.
    EXPECT_EQ(next_event(), EventKind::Disconnect);
}

}  // namespace
}  // namespace sdk_core::tavik

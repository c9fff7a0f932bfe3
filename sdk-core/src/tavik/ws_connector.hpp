// The SDK's link to the trading gateway.
//
// The connector holds what outlives one connection (the gateway URL, the reply time-out,
// the waiting-call registry, the request counter, the signer, the senders into the
// callback and transport-event channels) and the current connection. For every connection it
// routes replies to their waiting calls on the thread that reads them, and runs one
// message-handling thread, `handle_incoming_messages`, which turns notices into callback
// messages, logs system messages, reports missed Pongs and,
// however the connection ends, runs the shutdown sequence once: the connection is marked
// not alive, every call waiting on it gets `ConnectionClosed`, and `Disconnect` is sent.
//
// Transport events go out through one gate that knows the current connection: a replaced
// connection's late events are dropped, so they never follow the new connection's.
//
// The owner serialises `connect`, `disconnect` and the calls with a lock of its own; only
// `disconnect` may also run beside them, from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cert/cert_bundle.hpp"
#include "error.hpp"
#include "json/json.hpp"
#include "tavik/methods/method_table.hpp"
#include "tavik/methods/request.hpp"
#include "tavik/notice_parsers.hpp"
#include "tavik/transport_event.hpp"
#include "transport/url.hpp"
#include "transport/waiting_call_registry.hpp"
#include "transport/websocket_connection.hpp"

namespace sdk_core::tavik {

// The pending reply of a request: one reply body, or `ConnectionClosed`.
using PendingReply = transport::ReplyReceiver;

// The longest wait of an awaited call for its reply; a reply that comes later is dropped as
// unknown. Only the caller's wait is limited: a connection may stay quiet longer.
inline constexpr std::chrono::nanoseconds kAwaitedCallLimit = std::chrono::seconds(30);

struct WsConnectorOptions {
    transport::ConnectionOptions connection;  // keep-alive, time limits
    std::chrono::nanoseconds awaited_call_limit = kAwaitedCallLimit;
    // Pause between opening a connection and starting its message-handling thread.
    std::chrono::nanoseconds settle_pause = std::chrono::milliseconds(500);
};

class WsConnector {
public:
    using Options = WsConnectorOptions;

    // A connector that is not connected yet; starts nothing. `reply_timeout` is the
    // longest wait of an awaited call for its reply when shorter than the options'
    // `awaited_call_limit`; it never ends a quiet connection.
    WsConnector(transport::Url url, std::optional<std::uint32_t> connection_id, std::chrono::nanoseconds reply_timeout,
                CallbackSender callbacks, EventSender events, std::shared_ptr<const cert::CertBundle> signer,
                NoticeParsers notice_parsers = {}, Options options = {});
    ~WsConnector();  // disconnects
    WsConnector(const WsConnector&) = delete;
    WsConnector& operator=(const WsConnector&) = delete;

    // Opens a new connection and starts its message-handling thread; sends `Connected`.
    // A connection still there is closed first and its shutdown sequence awaited (a few
    // seconds at most), so its Disconnect comes before the new Connected.
    // On failure the connector is left as it was and nothing runs.
    Result<void> connect();

    // Marks the connector not alive at once, starts closing the connection and stops its
    // message-handling thread; returns when both are done (a few seconds at most).
    void disconnect();

    // Whether calls can be made: a connection is open and has not ended.
    [[nodiscard]] bool alive() const;

    // The signer of order requests: a certificate login sets it, logout and DMA login clear
    // it (null). Called under the owner's lock, as the calls are.
    void set_signer(std::shared_ptr<const cert::CertBundle> signer);

    // Awaited server call: sends the request unsigned and waits for its reply (at most the
    // reply time-out), whose status is checked. Errors: ConnectionClosed, Timeout, the status.
    template <models::RequestRecord R>
    Result<json::Document> call_method(const methods::Awaited<R>& call, const R& record) {
        return call_method(call.method, record);
    }
    template <models::RequestRecord R>
    Result<json::Document> call_method(const methods::Method& method, const R& record) {
        auto request = methods::make_request(record);
        if (!request) return std::unexpected(std::move(request.error()));
        return call_awaited(method, std::move(*request));
    }

    // Order call: sends the request, signed when a signer is set, and returns its pending
    // reply without waiting. Errors: ConnectionClosed, the certificate error of a signature
    // that cannot be made (nothing is then registered or sent), a record that cannot be written.
    template <models::RequestRecord R>
    Result<PendingReply> call_method_pending(const methods::Signed<R>& call, const R& record) {
        return call_method_pending(call.method, record);
    }
    template <models::RequestRecord R>
    Result<PendingReply> call_method_pending(const methods::Method& method, const R& record) {
        auto request = methods::make_request(record);
        if (!request) return std::unexpected(std::move(request.error()));
        return call_pending(method, std::move(*request));
    }

    Result<json::Document> call_awaited(const methods::Method& method, methods::Request request);
    Result<PendingReply> call_pending(const methods::Method& method, methods::Request request);

    // An awaited call in its two halves, so that the owner's lock need cover only the send:
    // `send_awaited` sends the request unsigned (under the owner's lock, as every send), and
    // `await_reply`, on any thread and under no lock, waits for its reply as `call_method` does.
    struct SentCall {
        std::string id;
        PendingReply reply;
    };
    Result<SentCall> send_awaited(const methods::Method& method, methods::Request request);
    Result<json::Document> await_reply(SentCall sent) const;

    // One connection as the connector and its message-handling thread see it.
    struct Link {
        std::shared_ptr<transport::WebSocketConnection> connection;
        transport::ConnectionTag tag = 0;
        std::atomic<bool> alive{true};

        // Set once the message-handling thread has run its shutdown sequence.
        std::mutex mutex;
        std::condition_variable handled_cv;
        bool handled = false;

        void mark_handled() {
            {
                std::lock_guard lock(mutex);
                handled = true;
            }
            handled_cv.notify_all();
        }
        bool wait_handled(std::chrono::steady_clock::time_point deadline) {
            std::unique_lock lock(mutex);
            return handled_cv.wait_until(lock, deadline, [&] { return handled; });
        }
    };

    // Sends the transport events of the current connection only.
    class EventGate {
    public:
        explicit EventGate(EventSender events) : events_(std::move(events)) {}
        enum class Outcome : std::uint8_t { Sent, Stale, ChannelClosed };
        // Makes `tag` the current connection and sends its Connected.
        Outcome open(transport::ConnectionTag tag);
        // Sends an event of connection `tag`; a replaced connection's is dropped.
        Outcome send(transport::ConnectionTag tag, TransportEvent event);

    private:
        std::mutex mutex_;
        transport::ConnectionTag current_ = 0;
        EventSender events_;
    };

private:
    using Sent = SentCall;
    std::shared_ptr<Link> current() const;
    // Closes the connection and stops its message-handling thread; waits, bounded, for both.
    void retire(Link& link, transport::TransportSender& stop) const;
    Result<Sent> send_request(const methods::Method& method, methods::Request& request, bool sign);

    const transport::Url url_;
    const std::optional<std::uint32_t> connection_id_;
    const std::chrono::nanoseconds reply_timeout_;
    CallbackSender callbacks_;
    std::shared_ptr<EventGate> events_;
    std::shared_ptr<const cert::CertBundle> signer_;
    std::shared_ptr<const NoticeParsers> notice_parsers_;
    const Options options_;
    std::shared_ptr<transport::WaitingCallRegistry> registry_;
    std::atomic<std::uint32_t> request_counter_{0};
    transport::ConnectionTag next_tag_ = 1;

    mutable std::mutex current_mutex_;
    std::shared_ptr<Link> current_;
    transport::TransportSender stop_;  // into the current message-handling thread's channel
};

}  // namespace sdk_core::tavik

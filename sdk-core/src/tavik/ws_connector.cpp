#include "tavik/ws_connector.hpp"

#include <any>
#include <deque>
#include <thread>
#include <utility>

#include "interrupt.hpp"
#include "logging/log.hpp"
#include "logging/redact.hpp"
#include "tavik/types/incoming_message.hpp"

namespace sdk_core::tavik {

using transport::TransportMessage;
using types::IncomingMessage;

namespace {

constexpr const char* kTarget = "sdk_core::tavik::ws_connector";
constexpr const char* kNotify = "notify";

// Replies and notices as they appear in log lines: secrets masked.
using logging::loggable_text;
std::string loggable(json::Node body) { return logging::masked(body); }
using logging::shown_text;

void hand_reply_to_caller(transport::WaitingCallRegistry& registry, transport::ConnectionTag tag,
                          const std::string& id, json::Document body) {
    if (registry.resolve(tag, id, std::move(body)) == transport::ResolveOutcome::WaiterGone) {
        // The reply is dropped; the connection and the other calls go on.
        SDK_LOG_WARN(kTarget, "The tavik caller registered a call but then closed its receiving channel");
    }
}

// A reply that cannot be read still ends its caller's wait, with the reading error, when the
// request id it answers can be made out; otherwise the caller would wait for ever. True when
// a waiting call was told.
bool answer_unreadable(transport::WaitingCallRegistry& registry, transport::ConnectionTag tag, std::string_view text,
                       const Error& error) {
    const auto id = types::find_request_id(text);
    if (!id) return false;
    const auto outcome = registry.fail(
        tag, std::string(*id), types::SdkError(types::SdkError::Kind::ResponseParseError, error.message()));
    if (outcome == transport::ResolveOutcome::NotWaiting) return false;
    SDK_LOG_ERROR(kTarget, "Incoming message isn't recognised as event or method response: {}", loggable_text(text));
    SDK_LOG_ERROR(kTarget, "the reply to request {} could not be read ({}); its caller is told", *id, error.message());
    return true;
}

// Texts handed to the message-handling thread and not yet routed by it.
using ForwardedTexts = std::atomic<std::size_t>;

// Runs on the thread that reads the connection (its I/O thread or a waiting caller): a reply
// goes from there straight to its caller. Everything else goes on to the message-handling thread, which keeps notices and
// system messages in their order and off the reading path; while it still has texts to
// route, replies follow them there, so that a reply never overtakes what came before it.
transport::ReplyRouter reply_router(std::shared_ptr<transport::WaitingCallRegistry> registry,
                                    transport::ConnectionTag tag, std::shared_ptr<ForwardedTexts> forwarded) {
    return [registry = std::move(registry), tag, forwarded = std::move(forwarded)](std::string_view text,
                                                                                   std::any& read) noexcept {
        if (forwarded->load(std::memory_order_acquire) == 0) {
            try {
                auto incoming = IncomingMessage::parse(text);
                if (incoming && incoming->kind == IncomingMessage::Kind::Response) {
                    SDK_LOG_DEBUG(kTarget, "[ws response body]{}", shown_text(text));
                    hand_reply_to_caller(*registry, tag, incoming->request_id, std::move(incoming->body));
                    return true;
                }
                if (!incoming && answer_unreadable(*registry, tag, text, incoming.error())) return true;
                if (incoming && incoming->kind == IncomingMessage::Kind::Other &&
                    answer_unreadable(*registry, tag, text, types::reply_header_error(text))) {
                    return true;
                }
                read = std::move(incoming);  // the message-handling thread goes on from here
            } catch (...) {
                // the message-handling thread reads it again, logs what failed and goes on
                read.reset();
            }
        }
        forwarded->fetch_add(1, std::memory_order_relaxed);
        return false;
    };
}

}  // namespace


namespace {

// The message-handling thread of one connection.
class MessageHandler {
public:
    MessageHandler(std::shared_ptr<WsConnector::Link> link, transport::TransportReceiver inbox,
                   std::shared_ptr<WsConnector::EventGate> events,
                   CallbackSender callbacks, std::optional<std::uint32_t> connection_id,
                   std::shared_ptr<transport::WaitingCallRegistry> registry, std::shared_ptr<const NoticeParsers> parsers,
                   std::shared_ptr<ForwardedTexts> forwarded)
        : link_(std::move(link)),
          inbox_(std::move(inbox)),
          forwarded_(std::move(forwarded)),
          events_(std::move(events)),
          callbacks_(std::move(callbacks)),
          id_(transport::connection_id_text(connection_id)),
          registry_(std::move(registry)),
          parsers_(std::move(parsers)) {}

    // Every way out runs the shutdown sequence, once.
    void run() noexcept {
        try {
            receive_until_end();
        } catch (const std::exception& e) {
            SDK_LOG_ERROR(kTarget, "message handling loop failed: {}", e.what());
        } catch (...) {
            SDK_LOG_ERROR(kTarget, "message handling loop failed");
        }
        shut_down();
    }

    // Marks the connection not alive, answers its waiting calls with ConnectionClosed and
    // sends Disconnect.
    void shut_down() noexcept {
        SDK_LOG_INFO(kTarget, "Shutting down message handling loop, send event to handler");
        try {
            link_->connection->shutdown();
            link_->alive.exchange(false);
            registry_->cancel_all(link_->tag);
            send_event(TransportEvent::Kind::Disconnect, "disconnect event send error");
        } catch (...) {
            link_->alive.store(false);
        }
        link_->mark_handled();
    }

private:
    void send_event(TransportEvent::Kind kind, const char* send_error) {
        using Outcome = WsConnector::EventGate::Outcome;
        switch (events_->send(link_->tag, kind)) {
            case Outcome::Sent: break;
            case Outcome::Stale:
                SDK_LOG_DEBUG(kTarget, "event of a replaced connection dropped: {}", TransportEvent(kind).text());
                break;
            case Outcome::ChannelClosed: SDK_LOG_ERROR(kTarget, "{}", send_error); break;
        }
    }

    // The wait has no time limit of its own: a quiet connection stays up. Its owners end it:
    // the connection's Shutdown, the connector's Stop, or the end of every sender. Whatever is
    // queued is taken in one step and handled in order.
    void receive_until_end() {
        SDK_LOG_TRACE(kTarget, "Inside handle_incoming_messages thread");
        std::deque<TransportMessage> batch;
        for (;;) {
            if (batch.empty() && !inbox_.recv_all(batch)) {
                SDK_LOG_ERROR(kTarget, "Transport loop got disconnected from WS's sender (Chrome #{})", id_);
                return;
            }
            TransportMessage message = std::move(batch.front());
            batch.pop_front();
            switch (message.kind) {
                case TransportMessage::Kind::Stop:
                    SDK_LOG_INFO(kTarget, "Transport incoming message loop received shutdown message");
                    return;
                case TransportMessage::Kind::Shutdown:
                    SDK_LOG_INFO(kTarget, "Received shutdown message inner");
                    return;
                case TransportMessage::Kind::PongMissed:
                    send_event(TransportEvent::Kind::PongMissed, "Pong missed event send error");
                    break;
                case TransportMessage::Kind::Text:
                    route_or_skip(message);
                    forwarded_->fetch_sub(1, std::memory_order_release);
                    break;
            }
        }
    }

    // A message that cannot be handled is logged and skipped; the connection goes on.
    void route_or_skip(TransportMessage& message) noexcept {
        try {
            auto* read = std::any_cast<Result<IncomingMessage>>(&message.read);
            route(message.text, read != nullptr ? std::move(*read) : IncomingMessage::parse(message.text));
        } catch (const std::exception& e) {
            SDK_LOG_ERROR(kTarget, "incoming message skipped ({}): {}", e.what(), loggable_text(message.text));
        } catch (...) {
            SDK_LOG_ERROR(kTarget, "incoming message skipped: {}", loggable_text(message.text));
        }
    }

    void route(const std::string& text, Result<IncomingMessage> incoming) {
        SDK_LOG_DEBUG(kTarget, "[ws response body]{}", shown_text(text));
        if (!incoming) {
            if (answer_unreadable(*registry_, link_->tag, text, incoming.error())) return;
            SDK_LOG_ERROR(kTarget, "Incoming message isn't recognised as event or method response: {}", loggable_text(text));
            return;
        }
        using Kind = IncomingMessage::Kind;
        using Callback = CallbackMessage::Kind;
        auto& body = incoming->body;
        switch (incoming->kind) {
            case Kind::Response:  // one that came behind texts still to be routed
                hand_reply_to_caller(*registry_, link_->tag, incoming->request_id, std::move(body));
                break;
            case Kind::System: {
                // Both lines show the same text: the body is written out once for them.
                const std::string shown =
                    logging::enabled(logging::Level::Warn) ? loggable(body) : std::string();
                SDK_LOG_INFO(kNotify, "[notify] systen body={}", shown);
                SDK_LOG_WARN(kTarget, "[ws system body]{}", shown);
                break;
            }
            case Kind::Filled:
                SDK_LOG_MASKED(logging::Level::Info, kNotify, "[notify filled] body=", body);
                deliver(parsers_->filled, Callback::Filled, text, std::move(body), "send filled response error");
                break;
            case Kind::Order:
                SDK_LOG_MASKED(logging::Level::Info, kNotify, "[notify] body=", body);
                deliver(parsers_->order, Callback::Order, text, std::move(body), "send order response error");
                break;
            case Kind::OrderChanged:
                SDK_LOG_MASKED(logging::Level::Info, kNotify, "[notify order_change] body=", body);
                deliver(parsers_->order, Callback::OrderChanged, text, std::move(body), "send order response error");
                break;
            case Kind::FutOptFilled:
                SDK_LOG_MASKED(logging::Level::Info, kNotify, "[notify filled] body=", body);
                deliver(parsers_->futopt_filled, Callback::FutOptFilled, text, std::move(body),
                        "send filled response error");
                break;
            case Kind::FutOptOrder:
                SDK_LOG_MASKED(logging::Level::Info, kNotify, "[notify] body=", body);
                deliver(parsers_->futopt_order, Callback::FutOptOrder, text, std::move(body),
                        "send order response error");
                break;
            case Kind::FutOptOrderChanged:
                SDK_LOG_MASKED(logging::Level::Info, kNotify, "[notify order_change] body=", body);
                deliver(parsers_->futopt_order, Callback::FutOptOrderChanged, text, std::move(body),
                        "send order response error");
                break;
            case Kind::Calendar: break;
            case Kind::Notify: SDK_LOG_ERROR(kTarget, "notify else {}, need to handle", loggable(body)); break;
            case Kind::Other:
                // A reply whose header cannot be read still answers its caller.
                if (answer_unreadable(*registry_, link_->tag, text, types::reply_header_error(text))) break;
                SDK_LOG_ERROR(kTarget, "ws else body = {}", loggable(body));
                break;
        }
    }

    // A notice that cannot be read is logged whole, header and body, and skipped.
    void deliver(const NoticeParsers::Parser& parser, CallbackMessage::Kind kind, const std::string& text,
                 json::Node body, const char* send_error) {
        if (!parser) {
            SDK_LOG_ERROR(kTarget, "no reader for this notice; dropped: {}", loggable(body));
            return;
        }
        auto notice = parser(body);
        if (!notice) {
            SDK_LOG_ERROR(kTarget, "notice not read ({}); dropped: {}", notice.error().message(),
                          loggable_text(text));
            return;
        }
        if (!callbacks_.send(CallbackMessage::of_notice(kind, std::move(*notice)))) {
            SDK_LOG_ERROR(kTarget, "{}", send_error);
        }
    }


    std::shared_ptr<WsConnector::Link> link_;
    transport::TransportReceiver inbox_;
    std::shared_ptr<ForwardedTexts> forwarded_;
    std::shared_ptr<WsConnector::EventGate> events_;
    CallbackSender callbacks_;
    const std::string id_;
    std::shared_ptr<transport::WaitingCallRegistry> registry_;
    std::shared_ptr<const NoticeParsers> parsers_;
};

}  // namespace

WsConnector::WsConnector(transport::Url url, std::optional<std::uint32_t> connection_id,
                         std::chrono::nanoseconds reply_timeout, CallbackSender callbacks, EventSender events,
                         std::shared_ptr<const cert::CertBundle> signer, NoticeParsers notice_parsers, Options options)
    : url_(std::move(url)),
      connection_id_(connection_id),
      reply_timeout_(reply_timeout),
      callbacks_(std::move(callbacks)),
      events_(std::make_shared<EventGate>(std::move(events))),
      signer_(std::move(signer)),
      notice_parsers_(std::make_shared<const NoticeParsers>(std::move(notice_parsers))),
      options_(options),
      registry_(std::make_shared<transport::WaitingCallRegistry>()) {}

WsConnector::~WsConnector() {
    disconnect();
    SDK_LOG_INFO(kTarget, "dropping tavik websocket connector");
}

std::shared_ptr<WsConnector::Link> WsConnector::current() const {
    std::lock_guard lock(current_mutex_);
    return current_;
}

bool WsConnector::alive() const {
    auto link = current();
    return link && link->alive.load();
}

void WsConnector::set_signer(std::shared_ptr<const cert::CertBundle> signer) { signer_ = std::move(signer); }

WsConnector::EventGate::Outcome WsConnector::EventGate::open(transport::ConnectionTag tag) {
    std::lock_guard lock(mutex_);
    current_ = tag;
    return events_.send(TransportEvent::Kind::Connected) ? Outcome::Sent : Outcome::ChannelClosed;
}

WsConnector::EventGate::Outcome WsConnector::EventGate::send(transport::ConnectionTag tag, TransportEvent event) {
    std::lock_guard lock(mutex_);
    if (tag != current_) return Outcome::Stale;
    return events_.send(std::move(event)) ? Outcome::Sent : Outcome::ChannelClosed;
}

Result<void> WsConnector::connect() {
    auto [sender, inbox] = channel::unbounded<TransportMessage>();
    transport::TransportSender stop = sender;
    const transport::ConnectionTag tag = next_tag_++;
    auto forwarded = std::make_shared<ForwardedTexts>(0);
    auto connection = transport::WebSocketConnection::connect(url_, connection_id_, std::move(sender),
                                                              options_.connection,
                                                              reply_router(registry_, tag, forwarded));
    if (!connection) return std::unexpected(std::move(connection.error()));

    auto link = std::make_shared<Link>();
    link->connection = std::move(*connection);
    link->tag = tag;
    registry_->open(link->tag);
    std::shared_ptr<Link> previous;
    transport::TransportSender previous_stop;
    {
        std::lock_guard lock(current_mutex_);
        previous = current_;
        previous_stop = stop_;
    }
    // The connection being replaced is closed, its own calls only are answered, and its
    // shutdown sequence runs before the new connection is announced.
    if (previous) retire(*previous, previous_stop);
    {
        std::lock_guard lock(current_mutex_);
        current_ = link;
        stop_ = std::move(stop);
    }
    if (events_->open(link->tag) != EventGate::Outcome::Sent) SDK_LOG_ERROR(kTarget, "send ws connected info error");
    if (options_.settle_pause > std::chrono::nanoseconds::zero()) {
        (void)interrupt::sleep_until(std::chrono::steady_clock::now() + options_.settle_pause);
    }

    SDK_LOG_TRACE(kTarget, "Starting handle_incoming_messages");
    auto handler = std::make_shared<MessageHandler>(link, std::move(inbox), events_, callbacks_, connection_id_,
                                                    registry_, notice_parsers_, std::move(forwarded));
    try {
        std::thread([handler] { handler->run(); }).detach();
    } catch (const std::exception& e) {
        // Without its message-handling thread the connection cannot serve: end it here.
        handler->shut_down();
        return std::unexpected(Error::text(e.what(), TextSource::Io));
    }
    return {};
}

void WsConnector::disconnect() {
    std::shared_ptr<Link> link;
    transport::TransportSender stop;
    {
        std::lock_guard lock(current_mutex_);
        link = current_;
        stop = stop_;
    }
    if (link) retire(*link, stop);
}

// Replies that come between our Close and the gateway's still answer their calls: the
// message-handling thread goes on until the connection has ended (its end reaches the thread
// behind every text read before it), and is told to stop only then.
void WsConnector::retire(Link& link, transport::TransportSender& stop) const {
    link.alive.store(false);  // no call starts on it from now on
    link.connection->shutdown();
    // The connection closes within its close time-out; wait a little longer than that.
    const auto deadline = std::chrono::steady_clock::now() + options_.connection.close_timeout + std::chrono::seconds(2);
    // An interrupted caller stops waiting; the connection and its thread end all the same.
    const bool closed = interrupt::wait_until(deadline, [&](std::chrono::steady_clock::time_point until) {
        return link.connection->wait_closed(until - std::chrono::steady_clock::now());
    });
    (void)stop.send(TransportMessage::of(TransportMessage::Kind::Stop));
    if (!closed && interrupt::interrupted()) return;
    (void)interrupt::wait_until(deadline, [&](std::chrono::steady_clock::time_point until) {
        return link.wait_handled(until);
    });
}

}  // namespace sdk_core::tavik

#include "tavik/tavik_sdk/tavik_sdk.hpp"

#include <thread>

#include "logging/log.hpp"
#include "tavik/event_listener.hpp"
#include "transport/url.hpp"

namespace sdk_core::tavik::tavik_sdk {

using types::SdkError;

Result<std::unique_ptr<TavikSdk>> TavikSdk::create(std::string version, std::string_view url,
                                                   CallbackSender callbacks, Options options) {
    auto [event_sender, event_receiver] = channel::unbounded<TransportEvent>();
    auto parsed = transport::Url::parse(url);
    if (!parsed) return std::unexpected(SdkError(SdkError::Kind::ConfigUrlError, parsed.error().message()));

    auto connector = std::make_shared<LockedConnector>(std::move(*parsed), std::nullopt, kReplyTimeout, callbacks,
                                                       event_sender, nullptr, options.notice_parsers,
                                                       options.connector);
    auto logged_in = std::make_shared<std::atomic<bool>>(false);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto receiver = std::make_shared<LockedEventReceiver>();
    receiver->receiver = std::move(event_receiver);

    if (auto connected = connector->connector.connect(); !connected) return std::unexpected(connected.error());

    try {
        std::thread(event_listener, std::move(callbacks), std::move(stop), std::move(receiver), logged_in).detach();
    } catch (const std::exception& e) {
        return std::unexpected(Error::text(e.what(), TextSource::Io));
    }
    return std::unique_ptr<TavikSdk>(new TavikSdk(std::move(version), std::move(event_sender), std::move(connector),
                                                  std::move(logged_in), std::move(options)));
}

TavikSdk::TavikSdk(std::string version, EventSender events, std::shared_ptr<LockedConnector> connector,
                   std::shared_ptr<std::atomic<bool>> logged_in, Options options)
    : events_(std::move(events)),
      version_(std::move(version)),
      connector_(std::move(connector)),
      logged_in_(std::move(logged_in)),
      options_(std::move(options)) {}

// The connector goes with the object and disconnects; once its senders and ours are gone,
// the event listener ends. What the object logged is written out as it goes.
TavikSdk::~TavikSdk() { logging::flush(); }

void TavikSdk::send_event(TransportEvent event, const char* target, const char* send_error) {
    if (!events_.send(std::move(event))) SDK_LOG_ERROR(target, "{}", send_error);
}

Result<void> TavikSdk::require_stock_account(const models::auth::Account& account) {
    if (account.account_type != "stock") return std::unexpected(SdkError(SdkError::Kind::AccountTypeError));
    return {};
}

Result<void> TavikSdk::require_login() const {
    if (!logged_in()) return std::unexpected(SdkError(SdkError::Kind::NotLoginError));
    return {};
}

Result<void> TavikSdk::require_stock_login(const Account& account) const {
    if (auto checked = require_stock_account(account); !checked) return checked;
    return require_login();
}

void TavikSdk::commit_login(LoginState state, const char* target) {
    with_connector([&](WsConnector& c) {
        c.set_signer(state.cert);
        cert_ = std::move(state.cert);
        personal_info_ = std::move(state.personal);
        stock_common_.clerk = state.clerk;
        futopt_common_.clerk = std::move(state.clerk);
    });
    logged_in_->store(true);
    send_event(TransportEvent::Kind::LoggedIn, target, "send ws connected info error");
}

// The disconnection waits, bounded, for the gateway to answer what it got before our Close;
// it holds no connector lock meanwhile, so no caller waits on it to learn the connection ended.
Result<std::unique_lock<std::timed_mutex>> TavikSdk::login_turn() {
    std::unique_lock turn(login_mutex_, std::defer_lock);
    if (!interrupt::lock(turn)) return std::unexpected(TransportError::Interrupted);
    return turn;
}

Result<bool> TavikSdk::logout() {
    auto turn = login_turn();
    if (!turn) return std::unexpected(std::move(turn.error()));
    SDK_LOG_INFO(kClientTarget, "[logout] user manually logout");
    send_event(TransportEvent::Kind::LogoutAttempt, kAuthTarget, "send logout info error");
    logged_in_->store(false);
    with_connector([this](WsConnector& c) {
        personal_info_.reset();
        cert_.reset();
        c.set_signer(nullptr);  // no later order is signed with this user's key
    });
    connector_->connector.disconnect();
    logging::flush();
    return true;
}

// The connector guards its current connection with a lock of its own, so closing it needs no
// connector lock.
void TavikSdk::close_connection() {
    connector_->connector.disconnect();
    logging::flush();
}

}  // namespace sdk_core::tavik::tavik_sdk

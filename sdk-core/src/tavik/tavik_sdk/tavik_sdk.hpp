// The SDK object: one per Python `CoreSDK`. It owns the connector (behind the connector
// lock), the login state and the sending end of the transport-event channel, and every
// login, trading and query operation is one of its methods.
//
// Any operation may run beside any other, from any thread; the object takes its own locks. The
// checks come first (account type, then the login), then the operation's own validation, and
// only then a lock. The connector lock covers each request's send only, never a wait, so an
// order goes out at once whatever else waits. Awaited exchanges go to the gateway one at a
// time: each holds the exchange lock from its send until its reply (or error) is in hand.
// Logins and logout run one at a time under the login lock.
//
// A login changes the login state only once it has wholly succeeded: the logged-in flag,
// the personal record, the clerk code, the certificate and the connector's signer are put
// in place together (under the connector lock, which guards them), and a failed login leaves
// them all as they were.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cert/cert_bundle.hpp"
#include "error.hpp"
#include "interrupt.hpp"
#include "tavik/endpoints.hpp"
#include "tavik/methods/method_table.hpp"
#include "tavik/models/auth/account.hpp"
#include "tavik/models/auth/trading_account.hpp"
#include "tavik/models/futopt/symbol_meta.hpp"
#include "tavik/models/stock/balance.hpp"
#include "tavik/models/stock/batch.hpp"
#include "tavik/models/stock/command_request.hpp"
#include "tavik/models/stock/filled.hpp"
#include "tavik/models/stock/inventory.hpp"
#include "tavik/models/stock/maintenance.hpp"
#include "tavik/models/stock/order_result.hpp"
#include "tavik/models/stock/profit.hpp"
#include "tavik/models/stock/quota.hpp"
#include "tavik/models/stock/settlement.hpp"
#include "tavik/tavik_sdk/stock/stock_info.hpp"
#include "tavik/notice_parsers.hpp"
#include "tavik/transport_event.hpp"
#include "tavik/ws_connector.hpp"
#include "transport/https.hpp"

namespace sdk_core::tavik::tavik_sdk {

// Log targets of the login services.
inline constexpr const char* kClientTarget = "client";
inline constexpr const char* kAuthTarget = "sdk_core::tavik::tavik_sdk::auth::auth";
inline constexpr const char* kDmaAuthTarget = "sdk_core::tavik::tavik_sdk::auth::dma_auth";
inline constexpr const char* kEventTarget = "sdk_core::tavik::tavik_sdk::event";

// The longest the gateway may take to answer one request, as the connector's reply time-out.
inline constexpr std::chrono::nanoseconds kReplyTimeout = std::chrono::seconds(100000000);

// The settings file a DMA login requires.
inline constexpr std::string_view kDmaSettingPath = "./dma_setting.json";

struct TavikSdkOptions {
    WsConnector::Options connector;  // connection limits and the awaited-call limit
    NoticeParsers notice_parsers = make_notice_parsers();
    std::string dma_setting_path = std::string(kDmaSettingPath);
    transport::HttpsOptions https;
};

class TavikSdk {
public:
    using Options = TavikSdkOptions;
    // Callers need no lock of their own around its operations.
    static constexpr bool kGuardsItself = true;

    // Parses the gateway URL (ConfigUrlError with the parser's text), connects the connector
    // (its error unchanged; nothing keeps running) and starts the event listener. The
    // callback sender is handed on to the connector and the listener.
    static Result<std::unique_ptr<TavikSdk>> create(std::string version, std::string_view url,
                                                    CallbackSender callbacks, Options options = {});
    ~TavikSdk();
    TavikSdk(const TavikSdk&) = delete;
    TavikSdk& operator=(const TavikSdk&) = delete;

    // Certificate login: the password step, then the personal id signed with the certificate
    // of the PKCS#12 file. Returns the user's trading accounts.
    Result<std::vector<models::auth::Account>> login(const std::string& personal_id, const std::string& password,
                                                     const std::string& cert_path, const std::string& cert_pass);

    // Login for direct market access: personal id and password, no certificate; only the
    // accounts registered for the login IP are returned. Requires the settings file.
    Result<std::vector<models::auth::Account>> dma_login(const std::string& personal_id, const std::string& password);

    // Sends the logout attempt, forgets the login (the signer included) and disconnects.
    // Always true.
    Result<bool> logout();

    // Closes the connection from any thread without the connector lock, so also while a call
    // holds that lock waiting for its reply (it then ends with ConnectionClosed). For the host
    // process's exit; the login state stays as it is.
    void close_connection();

    // Asks the gateway to send the event data again. NotLoginError before a login,
    // otherwise the error of the exchange, if any.
    Result<void> recover_event_data();

    // Exchanges the login for a market-data token: an authorisation text from the gateway,
    // posted over HTTPS below `rest_base`. The token never reaches a log line.
    Result<std::string> exchange_realtime_token(std::string_view rest_base = endpoints::realtime_rest_url);

    // Order operations: each sends its request and hands back the request record with the
    // pending reply, without waiting. A refused order sends nothing.
    template <class Data>
    using Sent = std::pair<models::stock::Command<Data>, PendingReply>;
    using Account = models::auth::Account;
    using OrderResult = models::stock::order_result::OrderResult;
    using BatchResult = models::stock::batch::BatchResult;

    Result<Sent<models::stock::Order>> place_order(Account account, models::stock::Order order, bool is_async);
    Result<Sent<models::stock::CancelOrderRecord>> cancel_order(Account account, const OrderResult& order,
                                                                bool is_async);
    Result<Sent<models::stock::ModifyPrice>> modify_price(Account account, const models::stock::ModifyPrice& record,
                                                          bool is_async);
    Result<Sent<models::stock::ModifyQuantity>> modify_quantity(Account account,
                                                                const models::stock::ModifyQuantity& record,
                                                                bool is_async);

    Result<Sent<models::stock::BatchPlaceRecord>> batch_place_order(Account account,
                                                                    std::vector<models::stock::Order> orders);
    Result<Sent<models::stock::BatchQuantityRecord>> batch_modify_quantity(
        Account account, std::vector<models::stock::ModifyQuantity> records);
    Result<Sent<models::stock::BatchPriceRecord>> batch_modify_price(Account account,
                                                                     std::vector<models::stock::ModifyPrice> records);
    Result<Sent<models::stock::BatchCancelRecord<OrderResult>>> batch_cancel_order(Account account,
                                                                                  std::vector<OrderResult> orders);

    // For a caller that holds a batch's entries still unconverted (Python objects): whether a
    // batch of `entries` may go on to be converted. Over 100 entries, the account and login
    // checks, then BatchOrderLengthTooLong, the errors the batch operations give for such a
    // batch; otherwise nothing is checked here.
    [[nodiscard]] Result<void> check_batch_size(const Account& account, std::size_t entries) const;

    // Batch queries: today's batches, and the orders of one batch.
    Result<std::vector<BatchResult>> batch_order_lists(Account account);
    Result<std::vector<OrderResult>> batch_order_detail(Account account, BatchResult batch);

    // Order and fill queries.
    Result<std::vector<OrderResult>> get_order_results(Account account);
    Result<std::vector<OrderResult>> get_order_results_detail(Account account);
    Result<std::vector<OrderResult>> order_history(Account account, std::string start_date,
                                                   std::optional<std::string> end_date);
    Result<std::vector<models::stock::filled::FilledData>> filled_history(Account account,
                                                                          std::optional<std::string> start_date,
                                                                          std::optional<std::string> end_date);

    // Account queries.
    Result<std::vector<models::stock::inventory::Inventory>> inventories(Account account);
    Result<models::stock::balance::BankRemain> bank_remain(Account account);
    Result<std::vector<models::stock::profit::UnrealizedData>> unrealized_gains_and_loses(Account account);
    Result<std::vector<models::stock::profit::Realized>> realized_gains_and_loses(Account account);
    Result<std::vector<models::stock::profit::RealizedSummary>> realized_gains_and_loses_summary(Account account);
    Result<models::stock::maintenance::MaintenanceData> maintenance(Account account);
    Result<models::stock::settlement::SettlementData> query_settlement(Account account, std::string range);

    // Quotas of one symbol, and the futures/options symbol lists and maps.
    Result<models::stock::quota::MarginShortQuota> margin_quota(Account account, std::string symbol);
    Result<models::stock::quota::DayTradeStockInfo> daytrade_and_stock_info(Account account, std::string symbol);
    Result<std::vector<models::futopt::FutOptSymbolMeta>> future_option_mapping(constants::FutOptMarketType market_type);
    Result<bool> load_future_mapping();
    Result<bool> load_option_mapping();
    [[nodiscard]] const stock::FutOptSymbolMaps& futopt_maps() const noexcept { return futopt_maps_; }

    // The login state, as it stands now.
    [[nodiscard]] bool logged_in() const noexcept { return logged_in_->load(); }
    [[nodiscard]] std::optional<models::auth::PersonalInfo> personal_info() const {
        return with_state([this] { return personal_info_; });
    }
    [[nodiscard]] models::stock::StockCommon stock_common() const {
        return with_state([this] { return stock_common_; });
    }
    [[nodiscard]] models::stock::StockCommon futopt_common() const {
        return with_state([this] { return futopt_common_; });
    }
    [[nodiscard]] std::shared_ptr<const cert::CertBundle> cert() const {
        return with_state([this] { return cert_; });
    }
    [[nodiscard]] const std::string& version() const noexcept { return version_; }

    // The checks every stock and account operation makes first, in this order: the account
    // must be a stock account (AccountTypeError), then a user must be logged in (NotLoginError).
    [[nodiscard]] static Result<void> require_stock_account(const models::auth::Account& account);
    [[nodiscard]] Result<void> require_login() const;

    // Runs `f(WsConnector&)` under the connector lock and returns what it returns.
    template <class F>
    decltype(auto) with_connector(F&& f) {
        std::lock_guard lock(connector_->mutex);
        return std::forward<F>(f)(connector_->connector);
    }

    // Takes the login lock, unless the caller is interrupted while it waits (Interrupted).
    [[nodiscard]] Result<std::unique_lock<std::timed_mutex>> login_turn();

    // Sends an event to the listener; a failed send is logged at Error with `send_error`.
    void send_event(TransportEvent event, const char* target, const char* send_error);

private:
    struct LockedConnector {
        template <class... Args>
        explicit LockedConnector(Args&&... args) : connector(std::forward<Args>(args)...) {}
        std::mutex mutex;  // also guards the login state
        WsConnector connector;
    };

    template <class F>
    std::invoke_result_t<F> with_state(F&& f) const {
        std::lock_guard lock(connector_->mutex);
        return std::forward<F>(f)();
    }

    // What a successful login puts in place, all at once.
    struct LoginState {
        models::auth::PersonalInfo personal;
        std::string clerk;
        std::shared_ptr<const cert::CertBundle> cert;  // the new signer; none after a DMA login
    };

    TavikSdk(std::string version, EventSender events, std::shared_ptr<LockedConnector> connector,
             std::shared_ptr<std::atomic<bool>> logged_in, Options options);

    void commit_login(LoginState state, const char* target);

    // The account-type check, then the login check.
    [[nodiscard]] Result<void> require_stock_login(const Account& account) const;

    // A stock request of `data` for `account` with a copy of the stock common part.
    template <class Data>
    models::stock::Command<Data> command(const Account& account, Data data,
                                         std::optional<models::stock::StockCommon> common = std::nullopt) const {
        return {.account = account, .stock_common = common ? std::move(*common) : stock_common(), .data = std::move(data)};
    }
    // Sends an order request under the connector lock, which is released once it is sent. Its
    // clerk code is the one of the signer it goes out with, should a login have come between.
    template <class Data>
    Result<Sent<Data>> send_order(const methods::Signed<models::stock::Command<Data>>& call,
                                  models::stock::Command<Data> request) {
        auto pending = with_connector([&](WsConnector& c) {
            if (request.stock_common) request.stock_common->clerk = stock_common_.clerk;
            return c.call_method_pending(call, request);
        });
        if (!pending) return std::unexpected(std::move(pending.error()));
        return Sent<Data>{std::move(request), std::move(*pending)};
    }
    // An awaited exchange: one at a time, the connector lock held for its send only.
    template <class R>
    Result<json::Document> exchange(const methods::Method& method, const R& record);
    template <class Data>
    Result<json::Document> await_reply(const methods::Awaited<models::stock::Command<Data>>& call,
                                       const models::stock::Command<Data>& request) {
        return exchange(call.method, request);
    }
    // Today's order results, with their change history when `verb` is "1".
    Result<std::vector<OrderResult>> order_results(Account account, std::optional<std::string> verb);
    // One quota query of `symbol`, read as `Record`.
    template <class Record>
    Result<Record> quota_query(const Account& account, std::string symbol, const char* debug_line,
                               const char* elapsed_line);
    // The day list of futures/options symbols followed by the night list.
    Result<std::vector<models::futopt::FutOptSymbolMeta>> day_and_night(constants::FutOptMarketType day,
                                                                      constants::FutOptMarketType night);
    // The realized query of the trade date the day-trade query reports.
    Result<std::pair<json::Document, std::string>> realized_reply(const Account& account);

    // The password-change notice of a login reply, if it has one: sent as an event and
    // printed on standard output.
    void announce_password_notice(const models::auth::PersonalInfo& personal, const char* target);

    // One login exchange under the connector lock. With `reconnect`, a connector that is not
    // alive connects first (its error is returned unchanged). A failed call is LoginError2
    // with the call's text, after "login failed" when `failed_target` is given.
    template <class R>
    Result<json::Document> login_step(const methods::Awaited<R>& call, const R& record, bool reconnect,
                                      const char* failed_target);

    EventSender events_;
    std::string version_;
    std::timed_mutex exchange_mutex_;  // held by an awaited exchange from its send to its reply
    std::timed_mutex login_mutex_;     // held by a login or logout from start to end
    std::optional<models::auth::PersonalInfo> personal_info_;
    models::stock::StockCommon stock_common_ = models::stock::StockCommon::stock();
    models::stock::StockCommon futopt_common_ = models::stock::StockCommon::futopt();
    std::shared_ptr<LockedConnector> connector_;
    std::shared_ptr<std::atomic<bool>> logged_in_;
    std::shared_ptr<const cert::CertBundle> cert_;
    stock::FutOptSymbolMaps futopt_maps_;
    Options options_;
};

template <class R>
Result<json::Document> TavikSdk::exchange(const methods::Method& method, const R& record) {
    auto request = methods::make_request(record);
    if (!request) return std::unexpected(std::move(request.error()));
    std::unique_lock turn(exchange_mutex_, std::defer_lock);
    if (!interrupt::lock(turn)) return std::unexpected(TransportError::Interrupted);
    auto sent = with_connector([&](WsConnector& c) { return c.send_awaited(method, std::move(*request)); });
    if (!sent) return std::unexpected(std::move(sent.error()));
    return connector_->connector.await_reply(std::move(*sent));
}

template <class R>
Result<json::Document> TavikSdk::login_step(const methods::Awaited<R>& call, const R& record, bool reconnect,
                                           const char* failed_target) {
    if (reconnect) {
        auto connected = with_connector([](WsConnector& c) { return c.alive() ? Result<void>{} : c.connect(); });
        if (!connected) return std::unexpected(std::move(connected.error()));
    }
    auto reply = exchange(call.method, record);
    if (reply) return reply;
    // A login that still stands is what a later disconnection reports, not this failure.
    if (failed_target != nullptr && !logged_in()) {
        send_event(TransportEvent::Kind::LoginFailed, failed_target, "send login failed error");
    }
    return std::unexpected(types::SdkError(types::SdkError::Kind::LoginError2, reply.error().message()));
}

}  // namespace sdk_core::tavik::tavik_sdk

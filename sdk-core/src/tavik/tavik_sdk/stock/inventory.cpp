// The account queries of the SDK object: positions, bank balance, profit and loss, margin
// maintenance and settlement.
#include <chrono>

#include "logging/log.hpp"
#include "tavik/tavik_sdk/stock/order_result.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace sdk_core::tavik::tavik_sdk {

namespace {

namespace query = models::stock::query;
namespace profit = models::stock::profit;
using types::SdkError;

// The reply body read as its one-key envelope; a body the reader refuses is a plain text error.
template <class Envelope>
Result<Envelope> envelope_of(const json::Document& body) {
    // A deserialize failure keeps only its message, as a text error, so the caller cannot tell it
    // apart by kind from other text errors.
    auto envelope = models::deserialize<Envelope>(body);
    if (!envelope) return std::unexpected(Error::text(envelope.error().message()));
    return envelope;
}

// True only for an SdkError of kind EmptyTargetResponseError; any other error, and any
// non-SdkError, is false.
bool is_empty_target(const Error& error) {
    const auto* sdk = error.get_if<SdkError>();
    return sdk != nullptr && sdk->kind() == SdkError::Kind::EmptyTargetResponseError;
}

// Nothing at the list's place is an empty list.
template <class T>
Result<std::vector<T>> or_empty(Result<std::vector<T>> list) {
    // Only the empty-target error is turned into an empty list; any other failure, and every
    // success, passes through as it was.
    if (!list && is_empty_target(list.error())) return std::vector<T>{};
    return list;
}

}  // namespace

// Every query here follows the same order: log, the stock login check (a failure returns before
// any request is sent), start the timer, await the reply, log the elapsed time, then parse.
Result<std::vector<models::stock::inventory::Inventory>> TavikSdk::inventories(Account account) {
    SDK_LOG_INFO(kClientTarget, "[get inventories] account={}", account.debug_text());
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    const auto start = std::chrono::steady_clock::now();
    auto reply = await_reply(methods::kInventories, command(account, query::Inventory{}));
    SDK_LOG_INFO(kClientTarget, "[inventory_result]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The parsed list comes from the envelope's `block`, and a missing list there yields an empty
    // vector rather than an error.
    auto envelope = envelope_of<models::stock::inventory::InventoryResponse>(std::move(*reply));
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    return or_empty(models::stock::inventory::Inventory::list_from_reply(std::move(envelope->block)));
}

Result<models::stock::balance::BankRemain> TavikSdk::bank_remain(Account account) {
    SDK_LOG_INFO(kClientTarget, "[bank remain] account={}", account.debug_text());
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    const auto start = std::chrono::steady_clock::now();
    auto reply = await_reply(methods::kBankRemain, command(account, query::BankRemain{}));
    SDK_LOG_INFO(kClientTarget, "[bank remain]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The bank balance is read straight from the reply with no envelope step; its parse error
    // keeps only the message, as a text error.
    auto record = models::stock::balance::BankRemain::from_reply(std::move(*reply));
    if (!record) return std::unexpected(Error::text(record.error().message()));
    return record;
}

Result<std::vector<profit::UnrealizedData>> TavikSdk::unrealized_gains_and_loses(Account account) {
    SDK_LOG_INFO(kClientTarget, "[unrealized gains and loses] account={}", account.debug_text());
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    const auto start = std::chrono::steady_clock::now();
    // The elapsed-time log line reuses the inventory detail label, so it alone does not tell this
    // query apart from the realized query.
    auto reply = await_reply(methods::kUnrealizedGainsAndLoses, command(account, query::UnrealizedProfit{}));
    SDK_LOG_INFO(kClientTarget, "[inventory_stock_detail_result]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto envelope = envelope_of<profit::UnrealizedResponse>(std::move(*reply));
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    return or_empty(profit::UnrealizedData::list_from_reply(std::move(envelope->block)));
}

// Shared by both realized queries, so each of them sends the same request and gets back the raw
// reply together with the trade date used.
Result<std::pair<json::Document, std::string>> TavikSdk::realized_reply(const Account& account) {
    // The day and stock information is fetched first, before the log line and before the login
    // check; its failure returns at once and nothing more is sent.
    auto day = daytrade_and_stock_info(account, "1101");
    if (!day) return std::unexpected(std::move(day.error()));
    SDK_LOG_INFO(kClientTarget, "[realized gains and loses] account={}", account.debug_text());
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    const auto start = std::chrono::steady_clock::now();
    // The trade date goes under both `agld` and `date`.
    auto reply = await_reply(methods::kRealizedGainsAndLoses,
                             command(account, query::RealizedProfit::make(day->date, day->date)));
    SDK_LOG_INFO(kClientTarget, "[inventory_stock_detail_result]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The date is returned with the reply so that the summary can pass it on as both bounds.
    return std::pair{std::move(*reply), std::move(day->date)};
}

Result<std::vector<profit::Realized>> TavikSdk::realized_gains_and_loses(Account account) {
    auto reply = realized_reply(account);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto envelope = envelope_of<profit::RealizedResponse>(std::move(reply->first));
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    // The per-trade list; an empty-target reply gives an empty vector.
    return or_empty(profit::Realized::list_from_reply(std::move(envelope->block)));
}

Result<std::vector<profit::RealizedSummary>> TavikSdk::realized_gains_and_loses_summary(Account account) {
    auto reply = realized_reply(account);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto envelope = envelope_of<profit::RealizedResponse>(std::move(reply->first));
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    const auto& date = reply->second;
    // The same trade date goes in as both the start and the end of the summary, which therefore
    // covers that one day.
    return or_empty(profit::RealizedSummary::list_from_reply(std::move(envelope->block), date, date));
}

Result<models::stock::maintenance::MaintenanceData> TavikSdk::maintenance(Account account) {
    SDK_LOG_INFO(kClientTarget, "[maintenance] account={}", account.debug_text());
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    const auto start = std::chrono::steady_clock::now();
    auto reply = await_reply(methods::kMaintenance, command(account, query::MaintenanceNew::make(account.account)));
    SDK_LOG_INFO(kClientTarget, "[maintenance]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // Any deserialize failure here is reported as "Empty response", whatever its cause; unlike the
    // list queries, an empty target is not turned into an empty result.
    auto envelope = models::deserialize<models::stock::maintenance::MaintenanceNewResponse>(std::move(*reply));
    if (!envelope) return std::unexpected(Error::text("Empty response"));
    // The account number and branch number come from the caller's account, not from the reply.
    return models::stock::maintenance::MaintenanceData::from_reply(std::move(envelope->data), account.account,
                                                                   account.branch_no);
}

Result<models::stock::settlement::SettlementData> TavikSdk::query_settlement(Account account, std::string range) {
    SDK_LOG_INFO(kClientTarget, "[query_settlement] account={}, range={}", account.debug_text(), range);
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    // Only the exact text "3d" selects "5"; any other range, including an empty one, sends "0". No
    // elapsed time is logged for this query.
    const std::string period = range == "3d" ? "5" : "0";
    auto reply = await_reply(methods::kQuerySettlement, command(account, query::QuerySettlementsRequest{.peri = period}));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto envelope = envelope_of<models::stock::settlement::SettlementResponse>(std::move(*reply));
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    return models::stock::settlement::SettlementData::from_reply(std::move(envelope->block));
}

}  // namespace sdk_core::tavik::tavik_sdk

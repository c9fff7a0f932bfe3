/*
 * Runs the margin-quota and day-trade queries and fills the futures/options symbol maps. Both
 * quota queries go through quota_query: a stock login check, one margin-quota request, an
 * elapsed-time log, then parsing with reader failures turned into text errors. The map loads fetch
 * the day list and then the night list through day_and_night, and they add records only when both
 * lists succeed. In each map, try_emplace lets the first record for a key win, within a load and
 * across loads.
 */
#include "tavik/tavik_sdk/stock/stock_info.hpp"

#include <chrono>
#include <iterator>
#include <string_view>

#include "logging/log.hpp"
#include "tavik/tavik_sdk/stock/order_result.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

namespace {

// The key a futures record goes under in the `txsy` -> `symb` map.
std::string derived_txsy(const models::futopt::FutOptSymbolMeta& record) {
    // A non-empty `txsy`, or any type other than "1", returns `txsy` unchanged, even when it is
    // empty. Otherwise the key is `symb` without a leading "FI": "FIMTX" gives "MTX", "FI" gives
    // "", and "ZZZ" stays "ZZZ".
    if (!record.txsy.empty() || record.type != "1") return record.txsy;
    std::string_view symb = record.symb;
    if (symb.starts_with("FI")) symb.remove_prefix(2);
    return std::string(symb);
}

}  // namespace

void FutOptSymbolMaps::add_futures(const Records& records) {
    std::scoped_lock first(future_symb_to_txsy_.mutex);
    // try_emplace keeps the first value per symbol. Day records come before night records, so a
    // day entry wins.
    for (const auto& r : records) future_symb_to_txsy_.map.try_emplace(r.symb, r.txsy);
    std::scoped_lock second(future_txsy_to_symb_.mutex);
    // This lock is taken while the first one is still held, and both are released at return. Every
    // record with no `txsy` and a type other than "1" lands on the empty key, which its first
    // owner keeps.
    for (const auto& r : records) future_txsy_to_symb_.map.try_emplace(derived_txsy(r), r.symb);
}

void FutOptSymbolMaps::add_options(const Records& records) {
    std::scoped_lock first(option_symb_to_txsy_.mutex);
    for (const auto& r : records) {
        // The pair is built in place from `txsy` and the spread type, which is 10 when `sptp` is
        // absent.
        option_symb_to_txsy_.map.try_emplace(r.symb, r.txsy, r.sptp.value_or(kDefaultSpreadType));
    }
    std::scoped_lock second(option_symb_to_sptp_.mutex);
    for (const auto& r : records) {
        // Records with an absent or non-empty `orsy` are skipped.
        if (r.orsy && r.orsy->empty()) option_symb_to_sptp_.map.try_emplace(r.symb, r.sptp.value_or(kDefaultSpreadType));
    }
}

std::unordered_map<std::string, std::string> FutOptSymbolMaps::future_symb_to_txsy() const {
    // The copy is taken under the lock, so callers get a snapshot that later loads do not change.
    return future_symb_to_txsy_.copy();
}
std::unordered_map<std::string, std::string> FutOptSymbolMaps::future_txsy_to_symb() const {
    return future_txsy_to_symb_.copy();
}
std::unordered_map<std::string, std::pair<std::string, std::int32_t>> FutOptSymbolMaps::option_symb_to_txsy() const {
    return option_symb_to_txsy_.copy();
}
std::unordered_map<std::string, std::int32_t> FutOptSymbolMaps::option_symb_to_sptp() const {
    return option_symb_to_sptp_.copy();
}

}  // namespace sdk_core::tavik::tavik_sdk::stock

// The quota queries and the futures/options symbol lists and maps of the SDK object.
namespace sdk_core::tavik::tavik_sdk {

namespace {

using models::stock::quota::DayTradeStockInfo;
using models::stock::quota::MarginShortQuota;

// A reader's failure as a plain text error with its message.
template <class T>
Result<T> as_text_error(Result<T> read) {
    // Only the message is kept; the error's kind becomes a text error.
    if (!read) return std::unexpected(Error::text(read.error().message()));
    return read;
}

}  // namespace

template <class Record>
Result<Record> TavikSdk::quota_query(const Account& account, std::string symbol, const char* debug_line,
                                     const char* elapsed_line) {
    // This check runs before logging or sending, so a refused account sends no request.
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    SDK_LOG_DEBUG(stock::kStockInfoTarget, "{}", debug_line);
    const auto start = std::chrono::steady_clock::now();
    // Margin quota and day-trade info both send this operation with the same body; only the Record
    // that parses the reply differs.
    auto reply = await_reply(methods::kMarginQuota,
                             command(account, models::stock::query::MarginLoanQuota::make(std::move(symbol))));
    SDK_LOG_INFO(kClientTarget, "{}{}", elapsed_line, stock::elapsed_since(start));
    // Transport errors pass through unchanged; only reader failures become text errors.
    if (!reply) return std::unexpected(std::move(reply.error()));
    return as_text_error(Record::from_reply(std::move(*reply)));
}

Result<MarginShortQuota> TavikSdk::margin_quota(Account account, std::string symbol) {
    return quota_query<MarginShortQuota>(account, std::move(symbol), "[margin_quota]", "[margin loan quota]: ");
}

Result<DayTradeStockInfo> TavikSdk::daytrade_and_stock_info(Account account, std::string symbol) {
    return quota_query<DayTradeStockInfo>(account, std::move(symbol), "[daytrade_and_stock_info]",
                                          "[daytrade_and_stock_info]: ");
}

Result<std::vector<models::futopt::FutOptSymbolMeta>> TavikSdk::future_option_mapping(
    constants::FutOptMarketType market_type) {
    if (auto checked = require_login(); !checked) return std::unexpected(std::move(checked.error()));
    SDK_LOG_DEBUG(stock::kStockInfoTarget, "[future_option_mapping] {}", name(market_type));
    const auto start = std::chrono::steady_clock::now();
    // Only `_json`, `lino` and `mark`: no account and no common part.
    const models::stock::Command<models::futopt::FutOptItems> request{.data = {.market_type = market_type}};
    auto reply = exchange(methods::kFutureOptionMapping.method, request);
    SDK_LOG_INFO(kClientTarget, "[future_option_mapping]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return as_text_error(models::futopt::FutOptSymbolMeta::list_from_reply(std::move(*reply)));
}

Result<std::vector<models::futopt::FutOptSymbolMeta>> TavikSdk::day_and_night(constants::FutOptMarketType day,
                                                                             constants::FutOptMarketType night) {
    auto records = future_option_mapping(day);
    if (!records) return records;
    // The night list is requested only after the day list succeeds, and a night failure drops the
    // day records too.
    auto more = future_option_mapping(night);
    if (!more) return more;
    // Night records go after day records, so the maps' first-entry rule favors the day list.
    records->insert(records->end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
    return records;
}

Result<bool> TavikSdk::load_future_mapping() {
    using constants::FutOptMarketType;
    auto records = day_and_night(FutOptMarketType::Future, FutOptMarketType::FutureNight);
    if (!records) return std::unexpected(std::move(records.error()));
    // This line is reached only when both lists were read, so a failed load leaves the maps
    // unchanged. On success the result is always true.
    futopt_maps_.add_futures(*records);
    return true;
}

Result<bool> TavikSdk::load_option_mapping() {
    using constants::FutOptMarketType;
    auto records = day_and_night(FutOptMarketType::Option, FutOptMarketType::OptionNight);
    if (!records) return std::unexpected(std::move(records.error()));
    futopt_maps_.add_options(*records);
    return true;
}

}  // namespace sdk_core::tavik::tavik_sdk

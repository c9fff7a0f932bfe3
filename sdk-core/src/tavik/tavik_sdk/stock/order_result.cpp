/*
 * Implements the SDK's order-result, order-history and fill-history queries. Each one logs its
 * call on the client target and stops at require_stock_login with that error when the account
 * fails it. Otherwise it sends one command through await_reply and turns the reply into a list of
 * records, and an error from the wait or the parse is returned unchanged. elapsed_since turns a
 * monotonic start time into the timing text that the order-result query and the order-reply wait
 * put in their log lines.
 */
#include "tavik/tavik_sdk/stock/order_result.hpp"

#include "logging/log.hpp"
#include "tavik/models/reply.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

// The order and fill queries of the SDK object.
namespace sdk_core::tavik::tavik_sdk {

namespace {

using models::stock::order_result::OrderResult;
namespace query = models::stock::query;

// Runs the optional text through append_debug into a fresh string, so an absent date and a present
// one print the same way as in other debug output.
std::string optional_debug(const std::optional<std::string>& text) {
    std::string out;
    models::request_detail::append_debug(out, text);
    return out;
}

}  // namespace

std::string stock::elapsed_since(std::chrono::steady_clock::time_point start) {
    return text::elapsed_text(std::chrono::steady_clock::now() - start);
}

Result<std::vector<OrderResult>> TavikSdk::get_order_results(Account account) {
    return order_results(std::move(account), std::nullopt);
}

// The same query as get_order_results; the only difference is that the request carries verb "1"
// instead of no verb.
Result<std::vector<OrderResult>> TavikSdk::get_order_results_detail(Account account) {
    return order_results(std::move(account), "1");
}

Result<std::vector<OrderResult>> TavikSdk::order_results(Account account, std::optional<std::string> verb) {
    SDK_LOG_INFO(kClientTarget, "[get_order_results] account={}", account.debug_text());
    // The login check comes after the call log line, so a refused call is still logged, but before
    // the clock starts and before any command is sent.
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    const auto start = std::chrono::steady_clock::now();
    auto reply = await_reply(methods::kGetOrderResults,
                             command(account, query::OrderResultRequest{.verb = std::move(verb)}));
    // Logged after the wait whether it succeeded or not, so a failed or timed-out query still gets
    // its timing line.
    SDK_LOG_INFO(kClientTarget, "[order_result]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The whole reply goes to list_from_reply, so a reply that cannot be parsed surfaces as that
    // function's error rather than as an empty list.
    return OrderResult::list_from_reply(std::move(*reply));
}

Result<std::vector<OrderResult>> TavikSdk::order_history(Account account, std::string start_date,
                                                         std::optional<std::string> end_date) {
    SDK_LOG_INFO(kClientTarget, "[order_history] account={}, date={}, date1={}", account.debug_text(), start_date,
                 optional_debug(end_date));
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    auto reply = await_reply(methods::kOrderHistory,
                             command(account, query::OrderHistoryRequest{.date = std::move(start_date),
                                                                         .date1 = std::move(end_date)}));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return OrderResult::list_from_reply(std::move(*reply));
}

Result<std::vector<models::stock::filled::FilledData>> TavikSdk::filled_history(
    Account account, std::optional<std::string> start_date, std::optional<std::string> end_date) {
    SDK_LOG_INFO(kClientTarget, "[filled] account={}, date={}, date1={}", account.debug_text(),
                 optional_debug(start_date), optional_debug(end_date));
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    // The optional dates are settled by DealtHistoryRequest::make; the log line below shows
    // request.date as built by make, not the raw start_date argument.
    auto request = query::DealtHistoryRequest::make(std::move(start_date), std::move(end_date));
    SDK_LOG_INFO(stock::kOrderResultTarget, "[dealt history] date={}", request.date);
    auto reply = await_reply(methods::kFilledHistory, command(account, std::move(request)));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // An envelope that cannot be read is a malformed reply, not an empty one.
    return models::stock::filled::FilledData::list_from_reply(std::move(*reply));
}

}  // namespace sdk_core::tavik::tavik_sdk

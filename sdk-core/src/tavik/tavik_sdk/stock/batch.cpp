/*
 * Checks batch order operations locally, sends them through the SDK object, and reads the replies
 * of batch queries. Each operation requires a stock login for the account and runs the stock
 * checks, where the first failure wins; only then does it hand one command to send_order. A
 * refusal becomes an error through check_error, and nothing is sent. The two queries wait with
 * await_reply, log the elapsed time, and pass the body through check_batch_reply before its order
 * list is read.
 */
#include "tavik/tavik_sdk/stock/batch.hpp"

#include <utility>

#include "logging/log.hpp"
#include "tavik/models/reply.hpp"
#include "tavik/tavik_sdk/stock/order_result.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"
#include "tavik/types/response_status.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

namespace {

// Runs the length check first, then the given check on each entry in list order, and returns the
// first failure. For example, if the third of five entries fails, the third's error comes back and
// the fourth and fifth are never checked.
template <class T, class Check>
CheckResult check_each(std::span<const T> entries, Check check) {
    if (auto ok = check_batch_length(entries.size()); !ok) return ok;
    for (const auto& entry : entries) {
        if (auto ok = check(entry); !ok) return ok;
    }
    return {};
}

}  // namespace

// The custom-field rule runs on every order before any check. So a batch later refused for its
// length or for one entry has still cut and reported each over-long field. The orders are changed
// in place, which is why the vector is taken by reference.
CheckResult prepare_batch_orders(std::vector<models::stock::Order>& orders, EventSender& events) {
    for (auto& order : orders) apply_user_def_rule(order, events, kBatchTarget);
    return check_each(std::span<const models::stock::Order>(orders), check_order);
}

CheckResult check_batch_modify_quantity(std::span<const models::stock::ModifyQuantity> records) {
    return check_each(records, check_modify_quantity);
}

CheckResult check_batch_modify_price(std::span<const models::stock::ModifyPrice> records) {
    return check_each(records, check_modify_price);
}

// A truthy list at kBatchListPointer returns the body untouched. Otherwise, including when the
// pointer cannot be selected, a new document holding only the TAStatus member (an empty object if
// the body has none) is judged by check_response_status. A refusal returns that error; a passing
// status returns the whole body.
Result<json::Document> check_batch_reply(json::Document body) {
    auto list = models::select(body, kBatchListPointer);
    if (list && *list) return body;
    // Only the status block is judged, without the batch method's exemption.
    json::Value status = json::Value::object();
    if (const auto it = body.root().find("TAStatus")) status["TAStatus"] = it->to_value();
    if (auto checked = types::check_response_status(json::Document(status)); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return body;
}

}  // namespace sdk_core::tavik::tavik_sdk::stock

// The batch operations and batch queries of the SDK object.
namespace sdk_core::tavik::tavik_sdk {

namespace {

using models::stock::order_result::OrderResult;

// Renders a list as "[a, b]" for the log lines, or "[]" when empty. OrderResult entries use the
// stock debug_text; every other type uses the models one.
template <class T>
std::string list_debug(const std::vector<T>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out.append(", ");
        if constexpr (std::same_as<T, OrderResult>) {
            out.append(stock::debug_text(list[i]));
        } else {
            out.append(models::debug_text(list[i]));
        }
    }
    out.push_back(']');
    return out;
}

}  // namespace

// A count within kMaxBatchEntries passes with no login or account check, leaving those to the
// operation. Above it, the login and account check runs first, so its error outranks the length
// error: 101 entries before login gives the not-logged-in error, and a futures account with
// 1,000,000 gives the account-type error.
Result<void> TavikSdk::check_batch_size(const Account& account, std::size_t entries) const {
    if (entries <= stock::kMaxBatchEntries) return {};
    if (auto checked = require_stock_login(account); !checked) return checked;
    return std::unexpected(stock::check_error(stock::check_batch_length(entries).error()));
}

// Both log lines show the orders as passed in, before prepare_batch_orders cuts any custom field;
// the command carries the cut orders.
Result<TavikSdk::Sent<models::stock::BatchPlaceRecord>> TavikSdk::batch_place_order(
    Account account, std::vector<models::stock::Order> orders) {
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    const auto listed = list_debug(orders);
    SDK_LOG_INFO(kClientTarget, "[batch place order] account={}, order_array={}", account.debug_text(), listed);
    SDK_LOG_INFO(stock::kBatchTarget, "[batch order] condition={}", listed);
    if (auto checked = stock::prepare_batch_orders(orders, events_); !checked) {
        return std::unexpected(stock::check_error(checked.error()));
    }
    return send_order(methods::kBatchPlaceOrder, command(account, models::stock::BatchPlaceRecord{.orders = std::move(orders)}));
}

Result<TavikSdk::Sent<models::stock::BatchQuantityRecord>> TavikSdk::batch_modify_quantity(
    Account account, std::vector<models::stock::ModifyQuantity> records) {
    // The list is logged before the login check, so a call refused for its login still leaves its
    // client log line.
    const auto listed = list_debug(records);
    SDK_LOG_INFO(kClientTarget, "[batch modify volume] account={}, order_array={}", account.debug_text(), listed);
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    SDK_LOG_INFO(stock::kBatchTarget, "[batch order] condition={}", listed);
    if (auto checked = stock::check_batch_modify_quantity(records); !checked) {
        return std::unexpected(stock::check_error(checked.error()));
    }
    return send_order(methods::kBatchModifyQuantity,
                      command(account, models::stock::BatchQuantityRecord{.records = std::move(records)}));
}

Result<TavikSdk::Sent<models::stock::BatchPriceRecord>> TavikSdk::batch_modify_price(
    Account account, std::vector<models::stock::ModifyPrice> records) {
    SDK_LOG_INFO(kClientTarget, "[batch modify price] account={}, order_array={}", account.debug_text(),
                 list_debug(records));
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    if (auto checked = stock::check_batch_modify_price(records); !checked) {
        return std::unexpected(stock::check_error(checked.error()));
    }
    return send_order(methods::kBatchModifyPrice,
                      command(account, models::stock::BatchPriceRecord{.records = std::move(records)}));
}

Result<TavikSdk::Sent<models::stock::BatchCancelRecord<OrderResult>>> TavikSdk::batch_cancel_order(
    Account account, std::vector<OrderResult> orders) {
    SDK_LOG_INFO(kClientTarget, "[batch cancel order] account={}, order_array={}", account.debug_text(),
                 list_debug(orders));
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    // Cancels are checked for their count only; their entries are not judged one by one.
    if (auto checked = stock::check_batch_length(orders.size()); !checked) {
        return std::unexpected(stock::check_error(checked.error()));
    }
    return send_order(methods::kBatchCancelOrder<OrderResult>,
                      command(account, models::stock::BatchCancelRecord<OrderResult>{.orders = std::move(orders)}));
}

Result<std::vector<models::stock::batch::BatchResult>> TavikSdk::batch_order_lists(Account account) {
    SDK_LOG_INFO(kClientTarget, "[batch order list] account={}", account.debug_text());
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    // The elapsed time is logged whether or not a reply came back.
    const auto start = std::chrono::steady_clock::now();
    auto reply = await_reply(methods::kBatchOrderLists, command(account, models::stock::BatchOrderListRequest{}));
    SDK_LOG_INFO(kClientTarget, "[batch_order_list]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto body = stock::check_batch_reply(std::move(*reply));
    if (!body) return std::unexpected(std::move(body.error()));
    return models::stock::batch::BatchResult::list_from_reply(std::move(*body));
}

Result<std::vector<OrderResult>> TavikSdk::batch_order_detail(Account account, BatchResult batch) {
    SDK_LOG_INFO(kClientTarget, "[batch order detail] account={}", account.debug_text());
    if (auto checked = require_stock_login(account); !checked) return std::unexpected(std::move(checked.error()));
    const auto start = std::chrono::steady_clock::now();
    auto reply = await_reply(methods::kBatchOrderDetail,
                             command(account, models::stock::BatchOrderDetailRequest::of(batch)));
    SDK_LOG_INFO(kClientTarget, "[batch_order_result]: {}", stock::elapsed_since(start));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto body = stock::check_batch_reply(std::move(*reply));
    if (!body) return std::unexpected(std::move(body.error()));
    // check_batch_reply lets this body through in one of two ways. Either the list is truthy, or
    // the list is absent and the status passed; in the second case the call returns an empty
    // vector.
    auto list = models::select(*body, stock::kBatchListPointer);
    // A pointer that cannot be selected, like a list that does not read as OrderResult entries, is
    // a ResponseParseError.
    if (!list) return std::unexpected(models::parse_failure(types::SdkError::Kind::ResponseParseError, list.error()));
    if (!*list) return std::vector<OrderResult>{};
    auto orders = OrderResult::read_list(**list);
    if (!orders) return std::unexpected(models::parse_failure(types::SdkError::Kind::ResponseParseError, orders.error()));
    return orders;
}

}  // namespace sdk_core::tavik::tavik_sdk

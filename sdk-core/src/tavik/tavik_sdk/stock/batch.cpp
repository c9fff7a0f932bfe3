#include "tavik/tavik_sdk/stock/batch.hpp"

#include <utility>

#include "tavik/models/reply.hpp"
#include "tavik/types/response_status.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

namespace {

template <class T, class Check>
CheckResult check_each(std::span<const T> entries, Check check) {
    if (auto ok = check_batch_length(entries.size()); !ok) return ok;
    for (const auto& entry : entries) {
        if (auto ok = check(entry); !ok) return ok;
    }
    return {};
}

}  // namespace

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

Result<json::Value> check_batch_reply(json::Value body) {
    auto list = models::select(body, kBatchListPointer);
    if (list && *list != nullptr) return body;
    // Only the status block is judged, without the batch method's exemption.
    json::Value status = json::Value::object();
    if (body.is_object()) {
        if (const auto it = body.find("TAStatus"); it != body.end()) status["TAStatus"] = *it;
    }
    if (auto checked = types::check_response_status(std::move(status)); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return body;
}

}  // namespace sdk_core::tavik::tavik_sdk::stock

/*
 * Reads the bank balance out of a reply body. The list at one fixed path is cut down to its TWD
 * elements, and each kept element is read as a BankRemain. The first one is returned. Reading
 * errors pass through as they are, and an empty result becomes EmptyTargetResponseError.
 */
#include "tavik/models/stock/balance.hpp"

#include <utility>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::balance {
namespace {

// Only the balances in New Taiwan dollars are read.
bool is_twd(json::Node element) {
    // An element with no `curr`, or with a `curr` that is not a string, counts as not TWD and is
    // passed over unread.
    const auto curr = element.find("curr");
    return curr && curr->is_string() && curr->text() == "TWD";
}

}  // namespace

Result<BankRemain> BankRemain::from_reply(const json::Document& body) {
    using types::SdkError;
    auto records = read_elements_at(body.root(), "/XBBASLDRS/XBBASLDRS/0/XBBASLDRS/XBBASLDRS", SdkError::Kind::OtherError,
                                    &read_record<BankRemain>, &is_twd);
    if (!records) return std::unexpected(std::move(records.error()));
    // This covers both a path that holds no list and a list without a TWD element.
    if (records->empty()) return std::unexpected(SdkError(SdkError::Kind::EmptyTargetResponseError));
    // Any later TWD records are dropped.
    return std::move(records->front());
}

}  // namespace sdk_core::tavik::models::stock::balance

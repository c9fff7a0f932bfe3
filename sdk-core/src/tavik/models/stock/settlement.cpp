/*
 * Builds SettlementData from the kept XBBOPACCS value of a settlement reply. from_reply reads the
 * account text at /ptid, then the integer branch at /comp, then the list at /XBBOPACCS, so the
 * first failure in that order is the one reported. Each list element goes through
 * SettlementHidden::from_value, which deserializes it and turns its first amounts into a
 * Settlement with from_hidden.
 */
#include "tavik/models/stock/settlement.hpp"

#include <utility>

#include "tavik/models/reply.hpp"
#include "text/debug_text.hpp"

namespace sdk_core::tavik::models::stock::settlement {
namespace {

using types::SdkError;

// The node at `pointer` of the settlement block: absent is EmptyTargetResponseError, a block not
// of its shape ResponseParseError.
Result<json::Node> member(json::Node block, std::string_view pointer) {
    auto node = select(block, pointer);
    // An error from select becomes ResponseParseError. A successful but empty result means the
    // member is absent.
    if (!node) return std::unexpected(parse_failure(SdkError::Kind::ResponseParseError, node.error()));
    if (!*node) return std::unexpected(SdkError(SdkError::Kind::EmptyTargetResponseError));
    return **node;
}

}  // namespace

Settlement Settlement::from_hidden(SettlementHidden hidden) {
    Settlement out;
    out.date = std::move(hidden.date);
    // Without amounts only date is set, and the totals stay absent too.
    if (!hidden.values || hidden.values->empty()) return out;
    auto& v = hidden.values->front();
    out.settlement_date = std::move(v.setd);
    out.buy_value = v.cror1;
    out.buy_fee = v.crtx10;
    // The buy settlement is negated, so a cror1000 of 1000 becomes -1000. Wrapping keeps the
    // negation of the most negative value defined.
    if (v.cror1000) out.buy_settlement = wrapping_sub(0, *v.cror1000);
    out.buy_tax = v.crtx20;
    out.sell_value = v.dbor1;
    out.sell_fee = v.crmx10;
    out.sell_settlement = v.dbor1000;
    out.sell_tax = v.crmx20;
    // Once amounts exist, each total is set and an absent amount counts as 0. For example, cror1
    // 100 with no dbor1 gives 100.
    out.total_bs_value = wrapping_add(v.cror1.value_or(0), v.dbor1.value_or(0));
    out.total_fee = wrapping_add(v.crtx10.value_or(0), v.crmx10.value_or(0));
    out.total_tax = wrapping_add(v.crtx20.value_or(0), v.crmx20.value_or(0));
    // This uses the positive cror1000, not the negated buy_settlement. For example, dbor1000 500
    // and cror1000 300 give 200.
    out.total_settlement_amount = wrapping_sub(v.dbor1000.value_or(0), v.cror1000.value_or(0));
    out.currency = std::move(v.curr);
    return out;
}

Result<Settlement> SettlementHidden::from_value(json::Node value) {
    auto hidden = deserialize<SettlementHidden>(value);
    if (!hidden) return std::unexpected(std::move(hidden.error()));
    return Settlement::from_hidden(std::move(*hidden));
}

// Both values go through debug escaping inside the quotes, so quotes or control characters in them
// cannot break the text's shape.
std::string AccountRes::debug_text() const {
    std::string out = "AccountRes { branch_no: \"";
    text::append_debug_escaped(out, branch_no);
    out.append("\", account: \"");
    text::append_debug_escaped(out, account);
    return out.append("\" }");
}

Result<SettlementData> SettlementData::from_reply(std::optional<json::Value> kept) {
    if (!kept) return std::unexpected(SdkError(SdkError::Kind::EmptyTargetResponseError));
    const json::Document document(*kept);
    const std::optional<json::Node> block = document.root();
    auto ptid = member(*block, "/ptid");
    if (!ptid) return std::unexpected(std::move(ptid.error()));
    auto account = read_text(*ptid);
    if (!account) return std::unexpected(parse_failure(SdkError::Kind::ResponseParseError, account.error()));
    auto comp = member(*block, "/comp");
    if (!comp) return std::unexpected(std::move(comp.error()));
    auto branch = read_i64(*comp);
    if (!branch) return std::unexpected(parse_failure(SdkError::Kind::ResponseParseError, branch.error()));
    auto list = member(*block, "/XBBOPACCS");
    if (!list) return std::unexpected(std::move(list.error()));
    auto details = read_elements(*list, SdkError::Kind::ResponseParseError, &SettlementHidden::from_value);
    if (!details) return std::unexpected(std::move(details.error()));
    // The branch integer becomes decimal text; for example, comp 6460 gives "6460".
    return SettlementData{.account = {.branch_no = std::to_string(*branch), .account = std::move(*account)},
                          .details = std::move(*details)};
}

}  // namespace sdk_core::tavik::models::stock::settlement

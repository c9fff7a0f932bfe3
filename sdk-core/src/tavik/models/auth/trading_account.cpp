/*
 * Turns a login reply's account list into Account values. Both login paths read every AccountInner
 * from the kept XPPPARTYS value and keep only the accounts that pass the account tests. The DMA
 * path also takes the login IP from the personal record's lmor and keeps only accounts whose
 * chmm_21 or chmm_30 equals that IP.
 */
#include "tavik/models/auth/trading_account.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::auth {
namespace {

using types::SdkError;

// Any account whose mode equals this value is dropped by the account tests.
constexpr std::int32_t closed_mode = 10000;

// To be kept, an account needs domn 1 or 2 and a chst_25 that is present and equal to 0. An absent
// chst_25 does not equal 0, so that account fails.
bool passes_account_tests(const AccountInner& a) {
    return a.mode != closed_mode && (a.domn == 1 || a.domn == 2) && a.chst_25 == 0;
}

// Every account of the reply, usable or not, in reply order.
Result<std::vector<AccountInner>> read_accounts(const AccountResponse& reply) {
    const auto parties = as_document(reply.parties);
    // The array is looked up at /XPPPARTYS inside the kept parties value, and each element is read
    // as an AccountInner.
    return read_elements_at(parties, "/XPPPARTYS", SdkError::Kind::ResponseParseError, &read_record<AccountInner>);
}

}  // namespace

Account Account::from_inner(AccountInner inner) {
    // domn 1 maps to "stock", 2 to "futopt", and anything else to an empty type. Both list
    // functions pass only domn 1 or 2 here.
    std::string type = inner.domn == 1 ? "stock" : inner.domn == 2 ? "futopt" : "";
    return Account{std::move(inner.name), std::move(inner.comp), std::move(inner.ptid), std::move(type)};
}

Result<std::vector<Account>> Account::list_from_login_reply(const AccountResponse& reply) {
    auto inners = read_accounts(reply);
    if (!inners) return std::unexpected(std::move(inners.error()));
    std::vector<Account> out;
    for (auto& inner : *inners) {
        if (passes_account_tests(inner)) out.push_back(from_inner(std::move(inner)));
    }
    return out;
}

Result<std::vector<Account>> Account::list_from_dma_login_reply(const AccountResponse& reply) {
    // The IP is checked first, so a reply without a usable lmor fails with LoginError2 before the
    // account list is read.
    auto ip = login_ip_from_reply(reply);
    if (!ip) return std::unexpected(std::move(ip.error()));
    auto inners = read_accounts(reply);
    if (!inners) return std::unexpected(std::move(inners.error()));
    // This separates having no usable account at all (NoTradeAccountError) from having usable
    // accounts where none matches the login IP (NoDmaIpError below).
    if (std::none_of(inners->begin(), inners->end(), passes_account_tests)) {
        return std::unexpected(SdkError(SdkError::Kind::NoTradeAccountError));
    }
    std::vector<Account> out;
    for (auto& inner : *inners) {
        if (passes_account_tests(inner) && (inner.chmm_21 == *ip || inner.chmm_30 == *ip)) {
            out.push_back(from_inner(std::move(inner)));
        }
    }
    if (out.empty()) return std::unexpected(SdkError(SdkError::Kind::NoDmaIpError));
    return out;
}

std::string Account::debug_text() const { return models::debug_text(*this); }

Result<std::string> login_ip_from_reply(const AccountResponse& reply) {
    const auto& lmor = reply.personal.lmor;
    const auto at = lmor ? lmor->rfind("//") : std::string::npos;
    if (at == std::string::npos) {
        return std::unexpected(SdkError(SdkError::Kind::LoginError2, "您的登入IP不符，請聯絡營業員"));
    }
    return lmor->substr(at + 2);
}

}  // namespace sdk_core::tavik::models::auth

// The trading account that every stock and account operation takes, and the readers that find
// the usable accounts in a login reply.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "tavik/models/auth/account.hpp"
#include "tavik/models/request_record.hpp"

namespace sdk_core::tavik::models::auth {

struct Account {
    std::string name;          // the account holder's name
    std::string branch_no;
    std::string account;
    std::string account_type;  // "stock", "futopt", or empty for any other domain

    // `comp` gives the branch, `ptid` the account, `domn` 1 "stock" and 2 "futopt".
    [[nodiscard]] static Account from_inner(AccountInner inner);

    // The accounts of an ordinary login reply, in reply order, that pass the account tests:
    // `mode` other than 10000, `domn` 1 or 2, `chst_25` present and 0. The list may be empty.
    // No list at "/XPPPARTYS" of `XPPPARTYS`: EmptyTargetResponseError; an account that cannot be
    // read, or a list of another shape: ResponseParseError.
    [[nodiscard]] static Result<std::vector<Account>> list_from_login_reply(const AccountResponse& reply);

    // As list_from_login_reply, then only the accounts whose `chmm_21` or `chmm_30` is the login
    // IP. A reply without a login IP fails first (login_ip_from_reply); no account passing the
    // tests: NoTradeAccountError; none of them at the login IP: NoDmaIpError.
    [[nodiscard]] static Result<std::vector<Account>> list_from_dma_login_reply(const AccountResponse& reply);

    // Account { branch_no: "6460", account: "0012345", account_type: "stock", name: "..." }
    [[nodiscard]] std::string debug_text() const;

    friend bool operator==(const Account&, const Account&) = default;

    // As a request's account part: `comp` the branch, `sett` the account number.
    static constexpr std::string_view record_name = "Account";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{field<&Account::branch_no>("branch_no", "comp"), field<&Account::account>("account", "sett"),
                          unwritten<&Account::account_type>("account_type"), unwritten<&Account::name>("name")};
    }
};

// The text after the last "//" of the personal record's `lmor`; LoginError2 "您的登入IP不符，請聯絡營業員"
// when `lmor` is absent or holds no "//".
[[nodiscard]] Result<std::string> login_ip_from_reply(const AccountResponse& reply);

}  // namespace sdk_core::tavik::models::auth

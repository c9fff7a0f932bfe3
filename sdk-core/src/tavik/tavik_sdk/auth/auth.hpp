// Pieces of the two logins that do not need the SDK object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cert/instant.hpp"
#include "error.hpp"
#include "json/json.hpp"
#include "tavik/models/auth/account.hpp"

namespace sdk_core::tavik::tavik_sdk::auth {

// A login reply read as the account response; LoginError when it is not one.
[[nodiscard]] Result<models::auth::AccountResponse> read_login_reply(const json::Document& reply);

// The password-change notice of a login reply: `auec` + "，" + `auea` (nothing for an
// absent `auea`); none without `auec`.
[[nodiscard]] std::optional<std::string> password_change_notice(const models::auth::PersonalInfo& personal);

// Writes the notice and a line break to standard output.
void print_notice(std::string_view notice);

// An instant as the certificate-expiry error carries it: "2024-01-31 23:59:59 +08:00".
[[nodiscard]] std::string expiry_text(cert::Instant instant);

}  // namespace sdk_core::tavik::tavik_sdk::auth

// Keeps secrets out of log lines: what is sent or received is never changed, only its log text.
//
// Masking goes by structure: a text is read as JSON, the value of every secret member is
// replaced at any depth, whatever its type, and the tree is written again. Keys are compared
// after their escapes are decoded, so "\u0061uth" is `auth`.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "json/document.hpp"
#include "json/json.hpp"

namespace sdk_core::logging {

inline constexpr std::string_view kRedacted = "***";

// Members whose values never reach a log line: passwords, signatures, authorisation texts
// and tokens.
inline constexpr std::array<std::string_view, 4> kSecretKeys = {"auin", "auth", "_sign", "token"};

[[nodiscard]] constexpr bool is_secret_key(std::string_view key) noexcept {
    for (auto secret : kSecretKeys) {
        if (key == secret) return true;
    }
    return false;
}

// Replaces the value of every secret member, at any depth, by "***".
void mask_secrets(json::Value& value);

// The compact text of the value with its secrets masked; the value itself is unchanged.
[[nodiscard]] std::string masked(const json::Value& value);
[[nodiscard]] std::string masked(json::Node value);

// JSON text as a log line shows it: each value of the text (one, or several in a row) written
// compactly with its secrets masked; where whitespace parted two values, one blank does. A part
// that is not JSON is shown as it is when it cannot hold a secret key, and otherwise withheld
// with its length.
[[nodiscard]] std::string masked_text(std::string_view text);

// Whether a text may spell a secret key: it names one as it is, or holds a \u escape that could
// spell one.
[[nodiscard]] bool may_hold_secret(std::string_view text) noexcept;

// A text as a log line shows it: the text as it is when it cannot hold a secret key (no parse),
// otherwise its masked_text. Every request, reply, notice or debug text that a log line shows
// goes through this (or, as a tree, through `masked`).
[[nodiscard]] std::string loggable_text(std::string_view text);

// A URL as a log line shows it: user name and password replaced by "***".
[[nodiscard]] std::string masked_url(std::string_view url);

}  // namespace sdk_core::logging

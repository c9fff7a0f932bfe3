// Keeps secrets out of log lines: what is sent or received is never changed, only its log text.
//
// Masking goes by structure: a text is read as JSON, the value of every secret member is
// replaced at any depth, whatever its type, and the tree is written again. Keys are compared
// after their escapes are decoded, so "\u0061uth" is `auth`.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json/document.hpp"
#include "json/json.hpp"

namespace sdk_core::logging {

inline constexpr std::string_view kRedacted = "***";

// Members whose values never reach a log line: passwords, signatures, authorisation texts
// and tokens.
inline constexpr std::array<std::string_view, 4> kSecretKeys = {"auin", "auth", "_sign", "token"};

// Byte by byte, and first bytes first: most keys differ from every secret one in their size or
// their first byte, and are told apart without a call.
[[nodiscard]] constexpr bool same_bytes(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

[[nodiscard]] constexpr bool is_secret_key(std::string_view key) noexcept {
    for (auto secret : kSecretKeys) {
        if (same_bytes(key, secret)) return true;
    }
    return false;
}

// Replaces the value of every secret member, at any depth, by "***".
void mask_secrets(json::Value& value);

// The compact text of the value with its secrets masked; the value itself is unchanged.
[[nodiscard]] std::string masked(const json::Value& value);
[[nodiscard]] std::string masked(json::Node value);
// The same text appended to `out`, written in one pass.
void append_masked(std::string& out, json::Node value);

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

// An argument of log lines that writes a text as loggable_text shows it, straight into the line
// being formatted.
struct LoggableText {
    std::string_view text;
};
[[nodiscard]] inline LoggableText shown_text(std::string_view text) noexcept { return {text}; }

// A URL as a log line shows it: user name and password replaced by "***".
[[nodiscard]] std::string masked_url(std::string_view url);

}  // namespace sdk_core::logging

template <>
struct fmt::formatter<sdk_core::logging::LoggableText> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const sdk_core::logging::LoggableText& shown, Ctx& ctx) const {
        if (!sdk_core::logging::may_hold_secret(shown.text)) return formatter<std::string_view>::format(shown.text, ctx);
        return formatter<std::string_view>::format(sdk_core::logging::masked_text(shown.text), ctx);
    }
};

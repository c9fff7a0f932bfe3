// Keeps secrets out of log lines: what is sent or received is never changed, only its log text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace sdk_core::logging {

inline constexpr std::string_view kRedacted = "***";

// JSON text (one value or several in a row) with the value of every member named in `keys`
// replaced by "***", at any depth. Text that is not well-formed JSON is handled as far as
// it can be read; nothing is thrown.
[[nodiscard]] std::string redact_members(std::string_view json_text, std::initializer_list<std::string_view> keys);

// The text with every occurrence of each non-empty secret replaced by ***.
[[nodiscard]] std::string redact_values(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace sdk_core::logging

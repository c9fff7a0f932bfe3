// UTF-8 checks for text that comes from outside.
#pragma once

#include <string>
#include <string_view>

namespace sdk_core::text {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace sdk_core::text

// Base64 with the standard alphabet and "=" padding, no line breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sdk_core::base64 {

[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string encode(std::string_view bytes);
// The same text appended to `out`.
void encode_to(std::string& out, std::span<const std::uint8_t> bytes);
void encode_to(std::string& out, std::string_view bytes);
// Strict decoding of padded text; none for anything else.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace sdk_core::base64

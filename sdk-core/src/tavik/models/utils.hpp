// Readers of single wire values: numbers kept as text or tenths or rounded, and the enumeration
// codes of replies. Each takes one JSON value and gives its result or a reading error.
//
// A code reader accepts a JSON integer within the signed 64-bit range only. A code outside the
// known ones is no error: it becomes UnSupported or UnDefined and one Info line is logged with the
// target "sdk_core::tavik::models::utils". The readers named with "opt" give no value for null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/document.hpp"
#include "tavik/constants.hpp"

namespace sdk_core::tavik::models::utils {

inline constexpr std::string_view log_target = "sdk_core::tavik::models::utils";

// Any number, as the shortest text of its double value (100 and 100.0 give "100").
[[nodiscard]] Result<std::string> number_as_string(json::Node value);
// Null, or an integer in the signed 64-bit range printed through its double value.
[[nodiscard]] Result<std::optional<std::string>> opt_number_as_string(json::Node value);
// Null, or any number divided by 10.0.
[[nodiscard]] Result<std::optional<double>> opt_tenths(json::Node value);
// Null, or any number rounded half away from zero, saturated to the 64-bit range (NaN gives 0).
[[nodiscard]] Result<std::optional<std::int64_t>> parse_number_text(json::Node value);
// The rounding of parse_number_text: half away from zero, saturated, NaN giving 0.
[[nodiscard]] std::int64_t rounded(double d) noexcept;

[[nodiscard]] Result<constants::BSAction> parse_bs_action(json::Node value);
[[nodiscard]] Result<std::optional<constants::BSAction>> parse_opt_bs_action(json::Node value);
[[nodiscard]] Result<std::optional<constants::TimeInForce>> parse_opt_time_in_force(json::Node value);
[[nodiscard]] Result<constants::OrderType> parse_order_type(json::Node value);
[[nodiscard]] Result<std::optional<constants::OrderType>> parse_opt_order_type(json::Node value);
[[nodiscard]] Result<constants::FutOptOrderType> parse_fut_opt_order_type(json::Node value);
[[nodiscard]] Result<std::optional<constants::FutOptOrderType>> parse_opt_fut_opt_order_type(
    json::Node value);
[[nodiscard]] Result<std::optional<constants::PriceType>> parse_opt_price_type(json::Node value);
[[nodiscard]] Result<std::optional<constants::FutOptPriceType>> parse_opt_fut_opt_price_type(
    json::Node value);
// 1 Call, 2 Put; any other integer fails with "<code> parse CallPut to Enum error".
[[nodiscard]] Result<std::optional<constants::CallPut>> parse_opt_call_put(json::Node value);

}  // namespace sdk_core::tavik::models::utils

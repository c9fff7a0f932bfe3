// The codes by which requests name the enumerations. Every code is written as a JSON string;
// UnSupported and UnDefined are written as their own names.
#pragma once

#include <string>
#include <string_view>

#include "json/json.hpp"
#include "tavik/constants.hpp"

namespace sdk_core::tavik::constants {

[[nodiscard]] std::string_view wire_code_text(BSAction e) noexcept;
[[nodiscard]] std::string_view wire_code_text(TimeInForce e) noexcept;
[[nodiscard]] std::string_view wire_code_text(OrderType e) noexcept;
[[nodiscard]] std::string_view wire_code_text(PriceType e) noexcept;
// Common and Emg share "0", Odd, IntradayOdd and EmgOdd share "20": requests tell them apart by `sess`.
[[nodiscard]] std::string_view wire_code_text(MarketType e) noexcept;
[[nodiscard]] std::string_view wire_code_text(FutOptMarketType e) noexcept;
[[nodiscard]] std::string_view wire_code_text(FunctionType e) noexcept;

// The code as a JSON string value, for a request record to place under its key.
template <class E>
    requires requires(E e) { wire_code_text(e); }
[[nodiscard]] json::Value wire_code(E e) {
    return json::Value(std::string(wire_code_text(e)));
}

// The code as a JSON text of its own: the code between double quotation marks ("\"2\"" for Sell).
[[nodiscard]] std::string quoted_wire_code(BSAction e);
[[nodiscard]] std::string quoted_wire_code(OrderType e);

}  // namespace sdk_core::tavik::constants

// The readers of futures/options notices: an order or order-change notice, and a fill notice.
// Each makes the notice text and the public record out of the notice body.
#pragma once

#include <optional>
#include <string>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/transport_event.hpp"

namespace sdk_core::tavik {

// The text shown with a notice: "[" + `txen` (else `tten`) + "]" + `txec` (else `ttec`, else
// nothing), none without `txen` and `tten`; the price-stabilisation text when `ttck` is "9090".
// Only JSON strings count.
[[nodiscard]] std::optional<std::string> notice_text(const json::Value& body);

// A FutOptOrderResult, or the reading error of the body.
[[nodiscard]] Result<ParsedNotice> parse_futopt_order_notify(json::Value body);
// A FutOptFilledData, or the reading error of the body.
[[nodiscard]] Result<ParsedNotice> parse_futopt_filled_notify(json::Value body);

}  // namespace sdk_core::tavik

// The one place where pushed notices are read: the connector's message-handling thread
// classifies each notice and hands its body to the parser of its kind.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "error.hpp"
#include "json/document.hpp"
#include "tavik/transport_event.hpp"

namespace sdk_core::tavik {

struct NoticeParsers {
    // Reads a notice body into its notice text and record; an error drops the notice.
    using Parser = std::function<Result<ParsedNotice>(json::Node body)>;

    Parser filled;         // stock fill
    Parser order;          // stock new order and order change
    Parser futopt_order;   // futures/options new order and order change
    Parser futopt_filled;  // futures/options fill
};

// The text users see with a notice: "[" + `txen` (else `tten`) + "]" + `txec` (else `ttec`, else
// nothing), absent without `txen` and `tten`; a `ttck` of "9090" replaces it with the fixed text
// of the exchange's price-stabilising cancel. Only string values count.
[[nodiscard]] std::optional<std::string> notice_text(json::Node body);

// A stock new-order or order-change notice: its text and its OrderResult.
[[nodiscard]] Result<ParsedNotice> parse_order_notify(json::Node body);
// A stock fill notice: its text and its FilledData.
[[nodiscard]] Result<ParsedNotice> parse_filled_notify(json::Node body);

// A futures/options new-order or order-change notice: its text and its FutOptOrderResult.
[[nodiscard]] Result<ParsedNotice> parse_futopt_order_notify(json::Node body);
// A futures/options fill notice: its text and its FutOptFilledData.
[[nodiscard]] Result<ParsedNotice> parse_futopt_filled_notify(json::Node body);

// Every notice parser, as the connector takes them.
[[nodiscard]] NoticeParsers make_notice_parsers();

}  // namespace sdk_core::tavik

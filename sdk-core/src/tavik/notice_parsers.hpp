// The one place where pushed notices are read: the connector's message-handling thread
// classifies each notice and hands its body to the parser of its kind.
#pragma once

#include <functional>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/transport_event.hpp"

namespace sdk_core::tavik {

struct NoticeParsers {
    // Reads a notice body into its notice text and record; an error drops the notice.
    using Parser = std::function<Result<ParsedNotice>(json::Value body)>;

    Parser filled;         // stock fill
    Parser order;          // stock new order and order change
    Parser futopt_order;   // futures/options new order and order change
    Parser futopt_filled;  // futures/options fill
};

}  // namespace sdk_core::tavik

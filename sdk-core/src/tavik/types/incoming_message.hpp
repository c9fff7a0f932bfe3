// The classification of one incoming gateway text: a header JSON value followed by a body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/types/calendar.hpp"

namespace sdk_core::tavik::types {

struct IncomingMessage {
    enum class Kind : std::uint8_t {
        Response,
        System,
        Filled,
        Order,
        OrderChanged,
        FutOptFilled,
        FutOptOrder,
        FutOptOrderChanged,
        Calendar,
        Notify,
        Other,
    };
    Kind kind;
    std::string request_id;            // Response only
    json::Value body;                  // every kind but Calendar
    std::optional<Calendar> calendar;  // Calendar only

    // Reads the header and the body (whitespace allowed before each, anything after the body
    // ignored) and classifies the message by its header form and, for notices, by topic.
    // Holds no state; a text it cannot classify is an error (its text is not part of the contract).
    [[nodiscard]] static Result<IncomingMessage> parse(std::string_view text);
};

}  // namespace sdk_core::tavik::types

// The classification of one incoming gateway text: a header JSON value followed by a body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/document.hpp"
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
    json::Document body;               // every kind but Calendar
    std::optional<Calendar> calendar;  // Calendar only

    // Reads the header and the body (a UTF-8 byte order mark allowed at the start of the text,
    // whitespace before each value, anything after the body ignored) and classifies the message
    // by its header form and, for notices, by topic.
    // Holds no state; a text it cannot classify is an error (its text is not part of the contract).
    [[nodiscard]] static Result<IncomingMessage> parse(std::string_view text);
};

// A reply header in its plain form, read where it lies: one object of `_requestID` (text), `Z`
// and `_code` (integers of up to 18 digits) and any of `_oprn`, `_mesg` and `_time` (text or
// null), each once, its texts printable ASCII without escapes. Such a header reads as a
// ResponseHeader with the same request id; anything else gives none and is read in full.
struct PlainReplyHeader {
    std::string_view request_id;
    std::size_t end = 0;  // just past the header's closing brace
};
[[nodiscard]] std::optional<PlainReplyHeader> read_plain_reply_header(std::string_view text) noexcept;

// The request id of a text that could not be read, if one can be made out (past a byte order
// mark at its start, as `parse` reads it): the value of `_requestID` in the header object (up to
// its first closing brace, or the end of a text cut off inside it), a string of printable ASCII
// without escapes or the digits of a whole number.
[[nodiscard]] std::optional<std::string_view> find_request_id(std::string_view text) noexcept;

// Why the header of a text that reads as some other message (kind Other) does not read as a
// reply's header, such as a `_requestID` that is a number.
[[nodiscard]] Error reply_header_error(std::string_view text);

}  // namespace sdk_core::tavik::types

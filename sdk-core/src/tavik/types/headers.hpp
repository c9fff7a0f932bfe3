// The header objects of incoming gateway messages. A reply, a notice, a system message and any
// other message each carry their own header form; the classification tries them in that order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::types {

// The header of a reply to a request.
struct ResponseHeader {
    std::optional<std::string> oprn;  // method code of the request
    std::string request_id;           // the request id, as decimal text
    std::int64_t z = 0;
    std::int64_t code = 0;
    std::optional<std::string> mesg;
    std::optional<std::string> time;
    std::optional<json::Value> value;

    static constexpr std::string_view record_name = "ResponseHeader";
    static constexpr auto fields() {
        using namespace models::wire;
        using H = ResponseHeader;
        return std::array{optional<&H::oprn>("_oprn"), required<&H::request_id>("_requestID"),
                          required<&H::z>("Z"),        required<&H::code>("_code"),
                          optional<&H::mesg>("_mesg"), optional<&H::time>("_time"),
                          optional<&H::value>("value")};
    }
};

// The header of a pushed notice; the last dot-separated part of `_t` is its topic.
struct NotifyHeader {
    std::string c;
    std::string t;
    std::string u;

    static constexpr std::string_view record_name = "NotifyHeader";
    static constexpr auto fields() {
        using namespace models::wire;
        using H = NotifyHeader;
        return std::array{required<&H::c>("_c"), required<&H::t>("_t"), required<&H::u>("U")};
    }
};

// The header of a system message.
struct SystemHeader {
    std::string c;
    std::string t;
    std::int64_t z = 0;
    std::int64_t code = 0;
    std::optional<std::string> mesg;
    std::string time;

    static constexpr std::string_view record_name = "SystemHeader";
    static constexpr auto fields() {
        using namespace models::wire;
        using H = SystemHeader;
        return std::array{required<&H::c>("_c"),       required<&H::t>("_t"),       required<&H::z>("Z"),
                          required<&H::code>("_code"), optional<&H::mesg>("_mesg"), required<&H::time>("_time")};
    }
};

// The plain header: every key optional, so any object whose known keys have the right forms.
struct Header {
    std::optional<std::string> intf;
    std::optional<std::string> oprn;
    std::optional<std::string> atom;
    std::optional<std::string> c;
    std::optional<std::string> t;
    std::optional<std::int64_t> z;
    std::optional<std::int64_t> code;
    std::optional<std::string> mesg;
    std::optional<std::string> time;

    static constexpr std::string_view record_name = "Header";
    static constexpr auto fields() {
        using namespace models::wire;
        return std::array{optional<&Header::intf>("_intf"), optional<&Header::oprn>("_oprn"),
                          optional<&Header::atom>("_atom"), optional<&Header::c>("_c"),
                          optional<&Header::t>("_t"),       optional<&Header::z>("Z"),
                          optional<&Header::code>("_code"), optional<&Header::mesg>("_mesg"),
                          optional<&Header::time>("_time")};
    }
};

using PushHeaders = std::variant<NotifyHeader, SystemHeader>;
using Headers = std::variant<ResponseHeader, PushHeaders, Header>;

// The first header form that the node reads as: reply, notice, system message, plain header.
[[nodiscard]] Result<Headers> read_headers(json::Node node);

}  // namespace sdk_core::tavik::types

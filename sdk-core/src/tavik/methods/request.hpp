// One server call's request: the method it names, its request id and its parameters, and
// the frame they make: the header object immediately followed by the parameter object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/json.hpp"
#include "logging/log.hpp"
#include "tavik/models/request_record.hpp"

namespace sdk_core::tavik::methods {

// A server method: its code (`_oprn`) and its interface code (`_intf`, may be empty).
struct Method {
    std::string_view oprn;
    std::string_view intf;
};

// What the call routines assemble for one call before the frame is written.
struct RequestEnvelope {
    std::string request_id;
    std::string_view params;  // the request record's parameter object, as written
    std::string_view oprn;
    std::string_view intf;
    bool sign = false;
};

// {"_intf":..,"_oprn":..,"_requestID":..}, without `_intf` when the interface code is empty.
[[nodiscard]] std::string build_request_header(const RequestEnvelope& envelope);

// The text of one call's frame: the header immediately followed by the parameter object.
struct RequestFrame {
    std::string text;
    std::size_t header_size = 0;  // where the parameters begin
};
// Written into one text whose room is taken once.
[[nodiscard]] RequestFrame build_request_frame(const RequestEnvelope& envelope);

// The next request id: the counter's value before its increment (wraps after 2^32 - 1).
[[nodiscard]] inline std::uint32_t take_request_id(std::atomic<std::uint32_t>& counter) noexcept {
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// A record in the form the call routines take: the text of its parameter object (compact, keys
// in ascending byte order, as the writer writes it) and, when trace logging is on, its debug
// text (secrets masked).
struct Request {
    std::string params = "{}";
    std::string debug_text;
};

template <models::RequestRecord R>
[[nodiscard]] Result<Request> make_request(const R& record) {
    auto params = models::param_text(record);
    if (!params) return std::unexpected(std::move(params.error()));
    Request request{std::move(*params), {}};
    if (logging::enabled(logging::Level::Trace)) request.debug_text = models::debug_text(record);
    return request;
}

}  // namespace sdk_core::tavik::methods

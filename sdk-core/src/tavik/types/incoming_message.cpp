#include "tavik/types/incoming_message.hpp"

#include <limits>
#include <utility>
#include <variant>

#include "json/reader.hpp"
#include "tavik/models/reading.hpp"
#include "tavik/models/record.hpp"
#include "tavik/types/headers.hpp"

namespace sdk_core::tavik::types {

namespace {

using Kind = IncomingMessage::Kind;

// The notice's domain: its body's integer `domn`, or 1 (stock) when there is none.
std::int64_t domain(const json::Value& body) {
    const auto it = body.find("domn");
    if (it == body.end()) return 1;
    if (it->type() == json::Value::value_t::number_integer) return it->get<std::int64_t>();
    if (it->type() == json::Value::value_t::number_unsigned) {
        const auto n = it->get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(n);
        }
    }
    return 1;
}

Result<IncomingMessage> classify_notice(const NotifyHeader& header, json::Value body) {
    const auto dot = header.t.rfind('.');
    if (dot == std::string::npos) return std::unexpected(Error::text("the notice subject holds no topic"));
    const std::string_view topic = std::string_view(header.t).substr(dot + 1);
    const bool stock = domain(body) == 1;

    if (topic == "XBFTXORD") {
        const auto it = body.find("_oxtp");
        if (it == body.end()) return std::unexpected(Error::text("the order notice has no `_oxtp`"));
        const auto oxtp = models::read_i64(*it);
        if (!oxtp) return std::unexpected(oxtp.error());
        const bool new_order = *oxtp == 0 || *oxtp == 10 || *oxtp == 90;
        const Kind kind = new_order ? (stock ? Kind::Order : Kind::FutOptOrder)
                                    : (stock ? Kind::OrderChanged : Kind::FutOptOrderChanged);
        return IncomingMessage{kind, {}, std::move(body), std::nullopt};
    }
    if (topic == "XBFTXFIL") {
        return IncomingMessage{stock ? Kind::Filled : Kind::FutOptFilled, {}, std::move(body), std::nullopt};
    }
    if (topic == "NGCCALND") {
        auto calendar = models::deserialize<Calendar>(std::move(body));
        if (!calendar) return std::unexpected(calendar.error());
        return IncomingMessage{Kind::Calendar, {}, json::Value(), std::move(*calendar)};
    }
    return IncomingMessage{Kind::Notify, {}, std::move(body), std::nullopt};
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The header forms, read from the node itself when it reads as a reply's (the common case,
// with no copy of it); otherwise from a fresh reading of the header text.
Result<Headers> read_header_forms(json::Value node, std::string_view header_text) {
    if (node.contains("_requestID")) {
        if (auto reply = models::deserialize<ResponseHeader>(std::move(node))) return Headers{std::move(*reply)};
        auto again = json::parse_prefix(header_text);
        if (!again) return std::unexpected(again.error());
        node = std::move(again->first);
    }
    return read_headers(std::move(node));
}

}  // namespace

Result<IncomingMessage> IncomingMessage::parse(std::string_view text) {
    auto header = json::parse_prefix(text);
    if (!header) return std::unexpected(header.error());
    auto body = json::parse_prefix(text.substr(header->second));
    if (!body) return std::unexpected(body.error());
    auto headers = read_header_forms(std::move(header->first), text.substr(0, header->second));
    if (!headers) return std::unexpected(headers.error());

    json::Value& content = body->first;
    return std::visit(
        Overloaded{
            [&](ResponseHeader& h) -> Result<IncomingMessage> {
                return IncomingMessage{Kind::Response, std::move(h.request_id), std::move(content), std::nullopt};
            },
            [&](PushHeaders& push) -> Result<IncomingMessage> {
                if (const auto* notice = std::get_if<NotifyHeader>(&push)) {
                    return classify_notice(*notice, std::move(content));
                }
                return IncomingMessage{Kind::System, {}, std::move(content), std::nullopt};
            },
            [&](Header&) -> Result<IncomingMessage> {
                return IncomingMessage{Kind::Other, {}, std::move(content), std::nullopt};
            },
        },
        *headers);
}

}  // namespace sdk_core::tavik::types

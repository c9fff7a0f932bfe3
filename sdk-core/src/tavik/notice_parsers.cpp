#include "tavik/notice_parsers.hpp"

#include <string_view>
#include <utility>

namespace sdk_core::tavik {
namespace {

// The string under `key` of an object body, or null.
const std::string* text_at(const json::Value& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace

std::optional<std::string> notice_text(const json::Value& body) {
    if (!body.is_object()) return std::nullopt;
    std::optional<std::string> text;
    const std::string* head = text_at(body, "txen");
    if (head == nullptr) head = text_at(body, "tten");
    if (head != nullptr) {
        const std::string* tail = text_at(body, "txec");
        if (tail == nullptr) tail = text_at(body, "ttec");
        text.emplace("[").append(*head).append("]");
        if (tail != nullptr) text->append(*tail);
    }
    if (const std::string* check = text_at(body, "ttck"); check != nullptr && *check == models::futopt::order_result::price_stabilisation_code) {
        text.emplace(models::futopt::order_result::price_stabilisation_text);
    }
    return text;
}

Result<ParsedNotice> parse_order_notify(json::Value body) {
    auto text = notice_text(body);
    auto order = models::stock::order_result::OrderResult::from_value(std::move(body));
    if (!order) return std::unexpected(std::move(order.error()));
    return ParsedNotice{std::move(text), std::move(*order)};
}

Result<ParsedNotice> parse_filled_notify(json::Value body) {
    auto text = notice_text(body);
    auto fill = models::deserialize<models::stock::filled::FilledData>(std::move(body));
    if (!fill) return std::unexpected(std::move(fill.error()));
    return ParsedNotice{std::move(text), std::move(*fill)};
}

Result<ParsedNotice> parse_futopt_order_notify(json::Value body) {
    auto text = notice_text(body);
    auto order = models::futopt::order_result::FutOptOrderResult::from_value(std::move(body));
    if (!order) return std::unexpected(std::move(order.error()));
    return ParsedNotice{std::move(text), std::move(*order)};
}

Result<ParsedNotice> parse_futopt_filled_notify(json::Value body) {
    auto text = notice_text(body);
    auto fill = models::deserialize<models::futopt::FutOptFilledData>(std::move(body));
    if (!fill) return std::unexpected(std::move(fill.error()));
    return ParsedNotice{std::move(text), std::move(*fill)};
}

NoticeParsers make_notice_parsers() {
    NoticeParsers parsers;
    parsers.filled = parse_filled_notify;
    parsers.order = parse_order_notify;
    parsers.futopt_order = parse_futopt_order_notify;
    parsers.futopt_filled = parse_futopt_filled_notify;
    return parsers;
}

}  // namespace sdk_core::tavik

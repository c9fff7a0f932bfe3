/*
 * Builds the parsers for order and fill notices of stock and futopt: each takes the notice text
 * from the body, then reads the body into its result type. notice_text forms "[head]tail" from
 * `txen` or `tten` and `txec` or `ttec`, and a `ttck` equal to the price stabilisation code
 * replaces that text entirely. A body that fails to read gives its error, and the text is dropped.
 */
#include "tavik/notice_parsers.hpp"

#include <string_view>
#include <utility>

namespace sdk_core::tavik {
namespace {

// The string under `key` of an object body, or none.
std::optional<std::string_view> text_at(json::Node body, std::string_view key) {
    const auto member = body.find(key);
    // A member that is not a string counts as absent.
    if (!member || !member->is_string()) return std::nullopt;
    return member->text();
}

}  // namespace

std::optional<std::string> notice_text(json::Node body) {
    if (!body.is_object()) return std::nullopt;
    std::optional<std::string> text;
    auto head = text_at(body, "txen");
    if (!head) head = text_at(body, "tten");
    // The tail is used only with a head; without a head neither appears.
    if (head) {
        auto tail = text_at(body, "txec");
        if (!tail) tail = text_at(body, "ttec");
        text.emplace("[").append(*head).append("]");
        if (tail) text->append(*tail);
    }
    // Replaces any text built above, and gives text even when no head is present.
    if (const auto check = text_at(body, "ttck"); check && *check == models::futopt::order_result::price_stabilisation_code) {
        text.emplace(models::futopt::order_result::price_stabilisation_text);
    }
    return text;
}

Result<ParsedNotice> parse_order_notify(json::Node body) {
    auto text = notice_text(body);
    auto order = models::stock::order_result::OrderResult::from_value(body);
    // The text read above is dropped with the failure.
    if (!order) return std::unexpected(std::move(order.error()));
    return ParsedNotice{std::move(text), std::move(*order)};
}

Result<ParsedNotice> parse_filled_notify(json::Node body) {
    auto text = notice_text(body);
    auto fill = models::deserialize<models::stock::filled::FilledData>(body);
    if (!fill) return std::unexpected(std::move(fill.error()));
    return ParsedNotice{std::move(text), std::move(*fill)};
}

Result<ParsedNotice> parse_futopt_order_notify(json::Node body) {
    auto text = notice_text(body);
    auto order = models::futopt::order_result::FutOptOrderResult::from_value(body);
    if (!order) return std::unexpected(std::move(order.error()));
    return ParsedNotice{std::move(text), std::move(*order)};
}

Result<ParsedNotice> parse_futopt_filled_notify(json::Node body) {
    auto text = notice_text(body);
    auto fill = models::deserialize<models::futopt::FutOptFilledData>(body);
    if (!fill) return std::unexpected(std::move(fill.error()));
    return ParsedNotice{std::move(text), std::move(*fill)};
}

// Each of the four slots takes the matching function above; the text rule is the same for all of
// them.
NoticeParsers make_notice_parsers() {
    NoticeParsers parsers;
    parsers.filled = parse_filled_notify;
    parsers.order = parse_order_notify;
    parsers.futopt_order = parse_futopt_order_notify;
    parsers.futopt_filled = parse_futopt_filled_notify;
    return parsers;
}

}  // namespace sdk_core::tavik

/*
 * Turns a futures/options notice body into a ParsedNotice that pairs the display text with the
 * typed record. notice_text reads only string members of the body, and each parser calls it before
 * moving the body into the record reader: FutOptOrderResult::from_value for order notices and
 * models::deserialize<FutOptFilledData> for fill notices. When the record cannot be read, its
 * error is returned unchanged and the text is dropped.
 */
#include "tavik/futopt_notice_parsers.hpp"

#include <utility>

#include "tavik/models/futopt/filled.hpp"
#include "tavik/models/futopt/order_result.hpp"

namespace sdk_core::tavik {
namespace {

namespace futopt = models::futopt;

// The string under `key` of an object body; any other value counts as none.
const std::string* string_at(const json::Value& body, const char* key) {
    // A body that is not an object, such as an array or null, gives none for every key, so
    // notice_text then returns nullopt.
    if (!body.is_object()) return nullptr;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace

std::optional<std::string> notice_text(const json::Value& body) {
    const std::string* code = string_at(body, "ttck");
    // The price-stabilisation code wins over txen and tten even when they are present.
    if (code != nullptr && *code == futopt::order_result::price_stabilisation_code) {
        return std::string(futopt::order_result::price_stabilisation_text);
    }
    // Here txen is preferred to tten and txec to ttec. For example, txen "A" with only ttec "B"
    // gives "[A]B", and tten "A" with neither tail gives "[A]".
    const std::string* head = string_at(body, "txen");
    if (head == nullptr) head = string_at(body, "tten");
    if (head == nullptr) return std::nullopt;
    const std::string* tail = string_at(body, "txec");
    if (tail == nullptr) tail = string_at(body, "ttec");
    std::string text = "[";
    text += *head;
    text += ']';
    if (tail != nullptr) text += *tail;
    return text;
}

Result<ParsedNotice> parse_futopt_order_notify(json::Value body) {
    // This must happen before the move on the next line, which leaves `body` unusable.
    auto text = notice_text(body);
    auto record = futopt::order_result::FutOptOrderResult::from_value(std::move(body));
    if (!record) return std::unexpected(std::move(record.error()));
    return ParsedNotice{std::move(text), std::move(*record)};
}

Result<ParsedNotice> parse_futopt_filled_notify(json::Value body) {
    auto text = notice_text(body);
    auto record = models::deserialize<futopt::FutOptFilledData>(std::move(body));
    if (!record) return std::unexpected(std::move(record.error()));
    return ParsedNotice{std::move(text), std::move(*record)};
}

}  // namespace sdk_core::tavik

/*
 * Resolves RFC 6901 pointers against a json::Value, one token at a time. An object step unescapes
 * the token and looks up the key, an array step parses the token as an index, and any miss returns
 * null. parse_error rewraps a reading error's message as ResponseParseError.
 */
#include "tavik/models/stock/reply.hpp"

#include <cstddef>
#include <string>

namespace sdk_core::tavik::models::stock {
namespace {

std::string unescape(std::string_view token) {
    std::string out;
    out.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Only "~0" and "~1" are escapes; any other "~" is copied as is. Skipping the second
        // character makes "~01" decode to "~1".
        if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
            out.push_back(token[i + 1] == '0' ? '~' : '/');
            ++i;
        } else {
            out.push_back(token[i]);
        }
    }
    return out;
}

// An array index: digits without a leading zero (but "0" itself).
bool index_of(std::string_view token, std::size_t& index) {
    // Capping the index at 18 digits keeps the value below 10^18, so on a 64-bit size_t the
    // multiply cannot overflow. "-" and "01" are rejected.
    if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0')) return false;
    index = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return false;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

}  // namespace

json::Value* at_pointer(json::Value& root, std::string_view pointer) {
    json::Value* at = &root;
    while (!pointer.empty()) {
        if (pointer.front() != '/') return nullptr;
        pointer.remove_prefix(1);
        const auto end = pointer.find('/');
        const std::string_view token = pointer.substr(0, end);
        // The token ends at the next "/" or at the pointer's end, so "/" alone selects the empty
        // key.
        pointer.remove_prefix(end == std::string_view::npos ? pointer.size() : end);
        if (at->is_object()) {
            auto& entries = at->get_ref<json::Value::object_t&>();
            const auto it = entries.find(unescape(token));
            if (it == entries.end()) return nullptr;
            at = &it->second;
        } else if (at->is_array()) {
            auto& elements = at->get_ref<json::Value::array_t&>();
            std::size_t index = 0;
            if (!index_of(token, index) || index >= elements.size()) return nullptr;
            at = &elements[index];
        } else {
            return nullptr;
        }
    }
    return at;
}

Error parse_error(const Error& reading) {
    return types::SdkError(types::SdkError::Kind::ResponseParseError, reading.message());
}

}  // namespace sdk_core::tavik::models::stock

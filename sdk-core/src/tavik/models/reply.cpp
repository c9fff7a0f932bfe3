#include "tavik/models/reply.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace sdk_core::tavik::models {
namespace {

// A token made of digits only, as an array index; none for any other token.
std::optional<std::size_t> as_index(std::string_view token) {
    if (token.empty() || !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
    // An index too large for any array selects nothing, like one past the end.
    if (ec != std::errc{} || end != token.data() + token.size()) return SIZE_MAX;
    return index;
}

std::string unescape(std::string_view token) {
    std::string out;
    out.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
            out.push_back(token[i + 1] == '0' ? '~' : '/');
            ++i;
        } else {
            out.push_back(token[i]);
        }
    }
    return out;
}

}  // namespace

Result<std::optional<json::Node>> select(json::Node root, std::string_view pointer) {
    json::Node node = root;
    while (!pointer.empty()) {
        // Null, or an empty list (a wrapper in array form with nothing given), holds nothing.
        if (node.is_null() || (node.is_array() && node.size() == 0)) return std::nullopt;
        pointer.remove_prefix(1);  // the leading '/'
        const auto slash = pointer.find('/');
        const auto token = pointer.substr(0, slash);
        pointer = slash == std::string_view::npos ? std::string_view{} : pointer.substr(slash);
        if (const auto index = as_index(token)) {
            if (!node.is_array()) return std::unexpected(invalid_type(node, "a sequence"));
            if (*index >= node.size()) return std::nullopt;
            node = node.element(*index);
        } else {
            if (!node.is_object()) return std::unexpected(invalid_type(node, "a map"));
            const auto member = node.find(unescape(token));
            if (!member) return std::nullopt;
            node = *member;
        }
    }
    if (node.is_null()) return std::nullopt;
    return node;
}

}  // namespace sdk_core::tavik::models

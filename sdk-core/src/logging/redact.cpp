#include "logging/redact.hpp"

#include <algorithm>

namespace sdk_core::logging {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// End of the string token that opens at `pos` (one past its closing quote, or the end).
std::size_t string_end(std::string_view s, std::size_t pos) {
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            return i + 1;
        }
    }
    return s.size();
}

std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos;
}

}  // namespace

std::string redact_members(std::string_view s, std::initializer_list<std::string_view> keys) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (s[pos] != '"') {
            out.push_back(s[pos++]);
            continue;
        }
        const std::size_t end = string_end(s, pos);
        const std::string_view token = s.substr(pos, end - pos);
        out.append(token);
        pos = end;
        const std::size_t colon = skip_space(s, pos);
        if (colon >= s.size() || s[colon] != ':' || token.size() < 2) continue;
        const std::string_view key = token.substr(1, token.size() - 2);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
        const std::size_t value = skip_space(s, colon + 1);
        if (value >= s.size() || s[value] == '{' || s[value] == '[') continue;
        out.append(s.substr(pos, value - pos));
        std::size_t value_end = value;
        if (s[value] == '"') {
            value_end = string_end(s, value);
        } else {
            while (value_end < s.size() && s[value_end] != ',' && s[value_end] != '}' && s[value_end] != ']' &&
                   !is_space(s[value_end])) {
                ++value_end;
            }
        }
        out.push_back('"');
        out.append(kRedacted);
        out.push_back('"');
        pos = value_end;
    }
    return out;
}

std::string redact_values(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + kRedacted.size())) {
            out.replace(at, secret.size(), kRedacted);
        }
    }
    return out;
}

}  // namespace sdk_core::logging

#include "logging/redact.hpp"

#include <array>
#include <vector>

#include "json/reader.hpp"

namespace sdk_core::logging {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the tree holds a secret member at any depth (iterative, as mask_secrets).
bool holds_secret(const json::Value& value) {
    std::vector<const json::Value*> pending{&value};
    while (!pending.empty()) {
        const json::Value* v = pending.back();
        pending.pop_back();
        if (v->is_object()) {
            for (const auto& [key, member] : v->get_ref<const json::Value::object_t&>()) {
                if (is_secret_key(key)) return true;
                if (member.is_structured()) pending.push_back(&member);
            }
        } else if (v->is_array()) {
            for (const auto& element : v->get_ref<const json::Value::array_t&>()) {
                if (element.is_structured()) pending.push_back(&element);
            }
        }
    }
    return false;
}

// What a text must hold to spell a secret key: the key itself, or a \\u escape. Each is looked
// for through one of its rarer bytes (found a block at a time by memchr): its anchor.
struct Probe {
    std::string_view pattern;
    std::size_t anchor;  // the index in `pattern` of the byte looked for
};
constexpr std::array<Probe, 5> kProbes = {
    Probe{"auin", 1}, Probe{"auth", 1}, Probe{"_sign", 3}, Probe{"token", 2}, Probe{"\\u", 1},
};
static_assert([] {
    for (auto key : kSecretKeys) {
        bool probed = false;
        for (const auto& p : kProbes) probed = probed || p.pattern == key;
        if (!probed) return false;
    }
    return true;
}(), "every secret key has a probe");

}  // namespace

// A key can only be spelt out as it is or through \u escapes.
bool may_hold_secret(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kProbes.size(); ++i) {
        const char anchor = kProbes[i].pattern[kProbes[i].anchor];
        bool seen = false;  // an earlier probe looked for the same byte and all its probes with it
        for (std::size_t k = 0; k < i; ++k) seen = seen || kProbes[k].pattern[kProbes[k].anchor] == anchor;
        if (seen) continue;
        for (std::size_t at = text.find(anchor); at != std::string_view::npos; at = text.find(anchor, at + 1)) {
            for (const auto& p : kProbes) {
                if (p.pattern[p.anchor] != anchor || at < p.anchor) continue;
                const std::string_view here = text.substr(at - p.anchor);
                if (here.size() >= p.pattern.size() && same_bytes(here.substr(0, p.pattern.size()), p.pattern)) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::string loggable_text(std::string_view text) {
    return may_hold_secret(text) ? masked_text(text) : std::string(text);
}

void mask_secrets(json::Value& value) {
    // Iterative, so that no nesting depth can exhaust the stack.
    std::vector<json::Value*> pending{&value};
    while (!pending.empty()) {
        json::Value* v = pending.back();
        pending.pop_back();
        if (v->is_object()) {
            for (auto& [key, member] : v->get_ref<json::Value::object_t&>()) {
                if (is_secret_key(key)) {
                    member = std::string(kRedacted);
                } else if (member.is_structured()) {
                    pending.push_back(&member);
                }
            }
        } else if (v->is_array()) {
            for (auto& element : v->get_ref<json::Value::array_t&>()) {
                if (element.is_structured()) pending.push_back(&element);
            }
        }
    }
}

std::string masked(const json::Value& value) {
    if (!holds_secret(value)) return json::write(value);  // nothing to mask: no copy
    json::Value copy = value;
    mask_secrets(copy);
    return json::write(copy);
}

void append_masked(std::string& out, json::Node value) {
    json::write_masked_to(out, value, &is_secret_key, kRedacted);
}

std::string masked(json::Node value) {
    std::string out;
    append_masked(out, value);
    return out;
}

std::string masked_text(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (is_space(text[at])) {
            // Values that whitespace kept apart stay apart ("1 2" is not "12"); one blank does.
            while (at < text.size() && is_space(text[at])) ++at;
            if (!out.empty() && at < text.size()) out.push_back(' ');
            continue;
        }
        auto value = json::parse_prefix(text.substr(at));
        if (!value) {
            const std::string_view rest = text.substr(at);
            if (may_hold_secret(rest)) {
                out.append("<").append(std::to_string(rest.size())).append(" bytes withheld>");
            } else {
                out.append(rest);
            }
            break;
        }
        mask_secrets(value->first);
        out.append(json::write(value->first));
        at += value->second;
    }
    return out;
}

std::string masked_url(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = url.find_first_of("/?#", authority);
    const std::string_view part = url.substr(authority, authority_end == std::string_view::npos
                                                            ? std::string_view::npos
                                                            : authority_end - authority);
    const std::size_t at = part.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, authority));
    out.append(kRedacted).append(url.substr(authority + at));
    return out;
}

}  // namespace sdk_core::logging

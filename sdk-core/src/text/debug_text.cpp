#include "text/debug_text.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace sdk_core::text {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "text/unicode_tables.inc"

}  // namespace

std::string_view unicode_version() noexcept { return unicode_version_text; }

bool escaped_as_code_point(char32_t c) noexcept {
    // Binary search for the first range starting above c. c is escaped only when the range before
    // it also reaches c, which needs the table sorted by first with disjoint ranges.
    const auto* it = std::upper_bound(std::begin(escaped_ranges), std::end(escaped_ranges), c,
                                      [](char32_t value, const CodePointRange& r) { return value < r.first; });
    if (it == std::begin(escaped_ranges)) return false;
    return c <= std::prev(it)->last;
}

void append_debug_escaped(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        switch (c) {
            case U'\0': out += "\\0"; break;
            case U'\t': out += "\\t"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            default:
                if (escaped_as_code_point(c)) {
                    char hex[16];
                    const auto r = std::to_chars(std::begin(hex), std::end(hex), static_cast<std::uint32_t>(c), 16);
                    out += "\\u{";
                    out.append(hex, r.ptr);
                    out += '}';
                } else {
                    append_utf8(out, c);
                }
        }
    }
}

}  // namespace sdk_core::text

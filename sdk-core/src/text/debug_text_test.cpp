#include "text/debug_text.hpp"

#include <gtest/gtest.h>

namespace sdk_core::text {
namespace {

TEST(DebugText, EscapesWhatDoesNotPrintAndKeepsTheRest) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain", "plain"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\n\r\t", "\\n\\r\\t"},
        {std::string_view("\0x", 2), "\\0x"},
        {"\x07\x1f\x7f", "\\u{7}\\u{1f}\\u{7f}"},
        {"委託 單", "委託 單"},                         // Chinese and the blank print
        {"\xc2\xa0|\xe3\x80\x80", "\\u{a0}|\\u{3000}"},  // no-break and ideographic spaces
        {"e\xcc\x81", "e\\u{301}"},                     // a combining mark (Grapheme_Extend)
        {"\xef\xbe\x9e", "\\u{ff9e}"},                  // halfwidth voiced mark (Other_Grapheme_Extend)
        {"\xc2\xad\xef\xbb\xbf", "\\u{ad}\\u{feff}"},   // format characters
        {"\xee\x80\x80", "\\u{e000}"},                  // private use
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},       // an emoji prints
        {"\xff" "a" "\xe5\xa7", "\xef\xbf\xbd" "a" "\xef\xbf\xbd"},  // ill-formed: one U+FFFD each
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                // a UTF-16 surrogate
    };
    for (auto [in, want] : cases) {
        std::string out;
        append_debug_escaped(out, in);
        EXPECT_EQ(out, want) << in;
    }
    EXPECT_EQ(unicode_version(), "14.0.0");
}

}  // namespace
}  // namespace sdk_core::text

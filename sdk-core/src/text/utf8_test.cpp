#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace sdk_core::text {
namespace {

TEST(Utf8, ValidText) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("{\"a\":\"交易\"}"));
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xFF"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xE4\xBA"));          // cut short
}

TEST(Utf8, ABadSequenceIsFoundWhereverItLiesInARunOfAscii) {
    // ASCII is passed in whole words: a bad or good sequence at every offset around them.
    for (const std::string sequence : {"\xFF", "\xE4\xBA", "\xC0\xAF", "\xED\xA0\x80"}) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0U, 1U, 7U, 8U, 9U}) {
                const std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
                EXPECT_FALSE(is_valid_utf8(text)) << before << " " << after;
                EXPECT_TRUE(is_valid_utf8(std::string(before, 'a') + "交易" + std::string(after, 'b')));
            }
        }
    }
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSequence) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE4\xBA" "x", r + "x"},                 // truncated 3-byte sequence: one replacement
        {"\xF0\x9F\x98", r},                       // truncated at the end
        {"\xC0\xAF", r + r},                       // bytes that never start a sequence
        {"\xED\xA0\x80", r + r + r},               // a surrogate is three bad bytes
        {"交\x80易", "交" + r + "易"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace sdk_core::text

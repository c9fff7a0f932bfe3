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

/*
 * Checks elapsed_text at each unit boundary, with padded and trimmed decimals, and at both ends of
 * the range.
 */
#include "text/elapsed.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace sdk_core::text {
namespace {

TEST(ElapsedText, LargestWholeUnitWithTrimmedDecimals) {
    struct Case {
        std::int64_t ns;
        const char* text;
    };
    // The int64 maximum has a nine-digit remainder below a second, and a negative count is clamped
    // to zero.
    const Case cases[] = {
        {0, "0ns"},
        {999, "999ns"},
        {1'000, "1\u00b5s"},
        {1'001, "1.001\u00b5s"},
        {250'000, "250\u00b5s"},
        {999'999, "999.999\u00b5s"},
        {1'000'000, "1ms"},
        {1'000'100, "1.0001ms"},
        {12'345'678, "12.345678ms"},
        {1'000'000'000, "1s"},
        {1'000'000'001, "1.000000001s"},
        {1'500'000'000, "1.5s"},
        {2'000'000'000, "2s"},
        {3'600'000'000'000, "3600s"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036.854775807s"},
        {-5, "0ns"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elapsed_text(std::chrono::nanoseconds(c.ns)), c.text) << c.ns;
    }
}

}  // namespace
}  // namespace sdk_core::text

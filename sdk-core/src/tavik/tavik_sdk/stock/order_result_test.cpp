/*
 * Checks elapsed_text against a table. The unit is the largest whose value is at least one, with
 * the fraction kept to the nanosecond and trailing zeros dropped. Seconds are the largest unit, so
 * one hour prints as 3600s.
 */
#include "tavik/tavik_sdk/stock/order_result.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace sdk_core::tavik::tavik_sdk::stock {
namespace {

TEST(ElapsedText, LargestUnitAtLeastOneWithoutTrailingZeros) {
    using std::chrono::nanoseconds;
    struct Case {
        std::int64_t nanos;
        const char* text;
    };
    const std::vector<Case> cases{
        {0, "0ns"},
        {999, "999ns"},
        {1'000, "1µs"},
        {1'500, "1.5µs"},
        {250'000, "250µs"},
        {1'234'567, "1.234567ms"},
        {999'999'999, "999.999999ms"},
        {1'000'000'000, "1s"},
        {1'500'000'000, "1.5s"},
        {12'000'000'001, "12.000000001s"},
        {3'600'000'000'000, "3600s"},
    };
    // The nanosecond count is streamed on failure so the failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(text::elapsed_text(nanoseconds(c.nanos)), c.text) << c.nanos;
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk::stock

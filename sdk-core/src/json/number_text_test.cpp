/*
 * Checks `format_shortest` against fixed texts: whole values written without a point, huge and
 * tiny magnitudes written out in full without an exponent, and signed zero. It also covers
 * literals that no double holds exactly, which print as the nearest double's shortest digits.
 */
#include "json/number_text.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace sdk_core::json {
namespace {

TEST(FormatShortest, PrintsTheShortestRoundTripDigitsPositionally) {
    // 9007199254740993 is 2^53+1, which rounds to 2^53, so "…992" is expected.
    // 12345678901234567890 keeps 17 shortest digits with exponent 19, so the point falls at 20 and
    // three zeros are padded.
    const std::pair<double, std::string> cases[] = {
        {100.0, "100"},
        {-5.0, "-5"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {1.1, "1.1"},
        {1.5e-7, "0.00000015"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {1e300, "1" + std::string(300, '0')},
        {9007199254740993.0, "9007199254740992"},
        {12345678901234567890.0, "12345678901234567000"},
        {0.0, "0"},
        {-0.0, "-0"},
        {123.4, "123.4"},
        {-2.5, "-2.5"},
        {17500.0, "17500"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_shortest(value), text) << text;
}

}  // namespace
}  // namespace sdk_core::json

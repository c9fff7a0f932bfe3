/*
 * Tests that encode and decode agree with the standard vectors and with each other, that malformed
 * text is refused, and that encode_to appends after existing text at every tail length.
 */
#include "base64.hpp"

#include <gtest/gtest.h>

namespace sdk_core::base64 {
namespace {

TEST(Base64, RoundTripsTheStandardVectors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (auto [plain, coded] : cases) {
        EXPECT_EQ(encode(plain), coded);
        auto back = decode(coded);
        ASSERT_TRUE(back.has_value()) << coded;
        EXPECT_EQ(std::string(back->begin(), back->end()), plain);
    }
}

TEST(Base64, RefusesMalformedText) {
    // Each fails differently: a length of three, '=' in the second place, padding in a group that
    // is not last, a character outside the alphabet, and '=' in the first place.
    for (std::string_view bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"}) {
        EXPECT_FALSE(decode(bad).has_value()) << bad;
    }
}

// Every length's tail (none, one or two bytes left over) and every byte value, appended behind
// text already there.
TEST(Base64, EncodesEveryByteAndTailAfterExistingText) {
    std::string bytes;
    // Because 7 is odd, i * 7 + 3 runs through all 256 byte values in the first 256 positions.
    for (int i = 0; i < 256 + 5; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xFF);
    for (std::size_t size : {0U, 1U, 2U, 3U, 4U, 5U, 6U, 255U, 256U, 257U, 261U}) {
        const std::string_view plain = std::string_view(bytes).substr(0, size);
        std::string out = "kept|";
        encode_to(out, plain);
        ASSERT_TRUE(out.starts_with("kept|")) << size;
        EXPECT_EQ(out.substr(5), encode(plain)) << size;
        // Checks the output size against the same (n + 2) / 3 * 4 formula that encode_to uses.
        EXPECT_EQ(out.size() - 5, (size + 2) / 3 * 4) << size;
        auto back = decode(out.substr(5));
        ASSERT_TRUE(back.has_value()) << size;
        EXPECT_EQ(std::string(back->begin(), back->end()), plain) << size;
    }
}

}  // namespace
}  // namespace sdk_core::base64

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
    for (std::string_view bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"}) {
        EXPECT_FALSE(decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace sdk_core::base64

/*
 * Checks Url::parse: how it splits a URL into parts, the defaults it fills in, how it treats IPv6
 * and user info, and which texts it refuses.
 */
#include "transport/url.hpp"

#include <gtest/gtest.h>

namespace sdk_core::transport {
namespace {

TEST(Url, Parts) {
    auto url = Url::parse("wss://gw.example.com:8443/TASP/XCPXWS?x=1");
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->scheme(), "wss");
    EXPECT_EQ(url->host(), "gw.example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->target(), "/TASP/XCPXWS?x=1");
    EXPECT_EQ(url->authority(), "gw.example.com:8443");
    EXPECT_FALSE(url->host_is_ip());
}

TEST(Url, DefaultsAndAddresses) {
    auto plain = Url::parse("ws://127.0.0.1");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port(), std::nullopt);
    EXPECT_EQ(plain->target(), "/");
    EXPECT_TRUE(plain->host_is_ip());
    // The missing path comes back as "/" in the normalised text.
    EXPECT_EQ(plain->text(), "ws://127.0.0.1/");

    auto v6 = Url::parse("wss://[::1]:9000/p");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host(), "::1");
    EXPECT_TRUE(v6->host_is_ip());
    EXPECT_EQ(v6->authority(), "[::1]:9000");
}

TEST(Url, UserPartQueryAndFragment) {
    auto url = Url::parse("WSS://user:pw@GW.example.com:443?x=1#top");
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->scheme(), "wss");
    EXPECT_EQ(url->host(), "GW.example.com");
    // The scheme is lowered, but the host's case is kept as written.
    EXPECT_EQ(url->target(), "/?x=1");  // the fragment is never sent
    EXPECT_EQ(url->text(), "wss://user:pw@GW.example.com:443/?x=1#top");
    // An empty port after ':' is accepted and leaves no port.
    EXPECT_EQ(Url::parse("https://h:/p")->port(), std::nullopt);
}

TEST(Url, Refused) {
    // Each text fails a different check: scheme, port range, port digits, control byte, host
    // characters, a bracket or IPv6 address, the byte after ']', or a space in the path.
    for (const char* text : {"", "not a url", "/relative/path", "localhost/x", "1ws://h/", "wss://host:99999/",
                             "wss://host:8x/", "wss://ho\tst/", "wss://a<b/", "wss://[::1/", "wss://[zz]/",
                             "wss://[::1]x/", "wss://h/a b"}) {
        auto url = Url::parse(text);
        ASSERT_FALSE(url) << text;
        // Each refusal is a TextError, never a transport error.
        EXPECT_TRUE(url.error().get_if<TextError>() != nullptr);
    }
}

}  // namespace
}  // namespace sdk_core::transport

/*
 * Runs post_json against the test gateway's REST stub. Most cases script the stub's one-shot
 * answers, post to the token path, then compare the returned body or error text and what the stub
 * recorded. The cases cover request headers, gzip and chunked bodies, statuses with no redirect
 * followed, up to eight interim replies, the default 1 MiB bound on body and framing, both time
 * limits, and refusal of untrusted servers and plain http.
 */
#include "transport/https.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "testing/test_gateway.hpp"
#include "transport/url.hpp"

namespace sdk_core::transport {
namespace {

using testing::member;

class HttpsTest : public testing::GatewaySuite {
protected:
    static std::string rest_url() { return gateway_->info_text("rest_url"); }
    static std::string token_url() { return rest_url() + "/v1.0/tavik/auth/sdk-token"; }
    // Returns the newest request the stub recorded. On an empty list the expectation fails and an
    // empty value is returned, so callers never index past the end.
    static json::Value last_request() {
        auto requests = gateway_->expect_ok("rest_requests")["requests"];
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? json::Value() : requests.back();
    }
    // Matches names without regard to case (callers pass them in lower case). It returns a marker
    // no real header equals, so a missing header fails the comparison instead of matching an
    // expected empty value.
    static std::string header(const json::Value& request, std::string_view name) {
        for (const auto& pair : request["headers"]) {
            std::string key = pair[0].get<std::string>();
            for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key == name) return pair[1].get<std::string>();
        }
        return "<absent>";
    }
};

TEST_F(HttpsTest, PostsJsonAndReturnsTheReplyBody) {
    auto reply = post_json(token_url(), R"({"payload":"p"})");
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(*reply, R"({"token":"stub-realtime-token"})");
    const auto request = last_request();
    EXPECT_EQ(member<std::string>(request, "method", ""), "POST");
    // The REST URL carries a /marketdata path, so the target sent is that prefix followed by the
    // token path.
    EXPECT_EQ(member<std::string>(request, "path", ""), "/marketdata/v1.0/tavik/auth/sdk-token");
    EXPECT_EQ(member<std::string>(request, "body", ""), R"({"payload":"p"})");
    EXPECT_EQ(header(request, "content-type"), "application/json");
    EXPECT_EQ(header(request, "accept"), "*/*");
    EXPECT_EQ(header(request, "accept-encoding"), "gzip");
    EXPECT_EQ(header(request, "host"), Url::parse(rest_url())->authority());
    EXPECT_TRUE(header(request, "user-agent").starts_with("Boost.Beast/")) << header(request, "user-agent");
}

TEST_F(HttpsTest, RepliesRedirectsAndBounds) {
    struct Case {
        const char* name;
        json::Value script;  // the stub's one-shot answers, in order
        bool ok;
        std::string body_or_error;  // the body, or a part of the error text
        // How many requests the stub recorded. One in every case shows that no redirect was
        // followed and nothing was retried.
        std::size_t requests;
    };
    // A body of exactly 1 << 20 bytes passes because only a larger one is refused. With eight
    // interims, the read at count 8 is the real reply. A ninth interim read at count 8 trips the
    // limit.
    const std::vector<Case> cases = {
        {"gzip body", {{{"gzip", true}, {"body", {{"token", "z"}}}}}, true, R"({"token":"z"})", 1},
        {"chunked body", {{{"chunked", true}, {"body", {{"token", "c"}}}}}, true, R"({"token":"c"})", 1},
        {"chunked gzip body", {{{"chunked", true}, {"gzip", true}, {"body", {{"token", "cz"}}}}}, true,
         R"({"token":"cz"})", 1},
        {"error status", {{{"status", 401}, {"body_text", "no"}}}, false, "HTTP status 401", 1},
        {"server error", {{{"status", 500}}}, false, "HTTP status 500", 1},
        {"status below 400 passes", {{{"status", 202}, {"body_text", "{}"}}}, true, "{}", 1},
        {"no content", {{{"status", 204}, {"body_text", ""}}}, true, "", 1},
        // The body carries a credential: a redirect, to this host or another, is not followed.
        {"redirect on the same host", {{{"status", 307}, {"location", "/marketdata/elsewhere"}}}, false,
         "HTTP status 307", 1},
        {"redirect to another host", {{{"status", 308}, {"location", "https://localhost:9/x"}}}, false,
         "HTTP status 308", 1},
        {"redirect to http", {{{"status", 302}, {"location", "http://localhost:9/x"}}}, false, "HTTP status 302", 1},
        // The reply is bounded, also when gzip makes it small on the way.
        {"1 MiB body", {{{"body_text", "x"}, {"repeat", 1 << 20}}}, true, std::string(1 << 20, 'x'), 1},
        {"2 MiB body", {{{"body_text", "x"}, {"repeat", 2 << 20}}}, false, "larger than 1048576 bytes", 1},
        {"2 MiB gzip body", {{{"body_text", "x"}, {"repeat", 2 << 20}, {"gzip", true}}}, false,
         "larger than 1048576 bytes", 1},
        {"2 MiB chunked body", {{{"body_text", "x"}, {"repeat", 2 << 20}, {"chunked", true}}}, false,
         "larger than 1048576 bytes", 1},
        // Interim (1xx) replies come before the reply, which alone is judged.
        {"interim then the reply", {{{"interim", {100}}, {"body", {{"token", "i"}}}}}, true, R"({"token":"i"})", 1},
        {"interim then an error status", {{{"interim", {100}}, {"status", 401}}}, false, "HTTP status 401", 1},
        {"several interims", {{{"interim", {100, 102, 103}}, {"body", {{"token", "s"}}}}}, true, R"({"token":"s"})",
         1},
        {"as many interims as allowed", {{{"interim", std::vector<int>(8, 100)}, {"body", {{"token", "a"}}}}}, true,
         R"({"token":"a"})", 1},
        {"too many interims", {{{"interim", std::vector<int>(9, 100)}}}, false, "more than 8 interim replies", 1},
        // A switch of protocols is no interim reply, whatever follows it.
        {"switching protocols", {{{"interim", {101}}}}, false, "HTTP status 101 from the server", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty script and request log, so the count checked at the end
        // is this case's alone.
        gateway_->expect_ok("clear");
        for (const auto& answer : c.script) {
            auto args = answer;
            // Each scripted answer is marked to serve a single request, so the answers are used up
            // in order.
            args["once"] = true;
            gateway_->expect_ok("rest_reply", args);
        }
        auto reply = post_json(token_url(), "{}");
        if (c.ok) {
            ASSERT_TRUE(reply) << reply.error().message();
            EXPECT_EQ(*reply, c.body_or_error);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_NE(reply.error().message().find(c.body_or_error), std::string::npos) << reply.error().message();
            // A failure must be a text error from the Http source whose text is the whole message,
            // not some other kind of error.
            EXPECT_EQ(reply.error().value(), Error::Value(TextError{TextSource::Http, reply.error().message()}));
        }
        EXPECT_EQ(gateway_->expect_ok("rest_requests")["requests"].size(), c.requests);
    }
}

TEST_F(HttpsTest, BoundsTheReplysFraming) {
    using namespace std::chrono_literals;
    // The stub writes the framing on and on (to far more than these bounds) until the client goes away.
    for (const char* endless : {"extension", "trailer"}) {
        SCOPED_TRACE(endless);
        gateway_->expect_ok("clear");
        // Endless chunk extensions or trailers escape the parser's body limit. The client's read
        // buffer, 16384 header bytes plus packed_bound(1048576) = 1050624, stops them as an
        // overflow that is reported as too large.
        gateway_->expect_ok("rest_reply", {{"endless", endless}, {"once", true}});
        const auto started = std::chrono::steady_clock::now();
        auto reply = post_json(token_url(), "{}");
        ASSERT_FALSE(reply);
        EXPECT_NE(reply.error().message().find("larger than 1048576 bytes"), std::string::npos)
            << reply.error().message();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);  // an upper bound only, half the total limit
        // What the client took before it went away: the reply's bound and the socket buffers.
        const auto requests = gateway_->expect_ok("rest_requests", {{"answered", true}})["requests"];
        ASSERT_EQ(requests.size(), 1u);
        // The stub must have written more than the 1 MiB bound before the client stopped reading,
        // and far less than an unbounded read would have taken.
        const auto sent = member<std::size_t>(requests[0], "sent", 0);
        EXPECT_GT(sent, std::size_t{1} << 20);
        EXPECT_LT(sent, std::size_t{32} << 20);
    }
}

TEST_F(HttpsTest, GivesUpAtItsTimeLimits) {
    using namespace std::chrono_literals;
    // A service that takes the connection and never answers the TLS handshake.
    boost::asio::io_context io;
    // Binding to port 0 takes a free port. The acceptor listens but never accepts, so TCP connects
    // while the TLS handshake gets no reply.
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    // A service that answers long after the whole exchange's limit.
    gateway_->expect_ok("clear");
    gateway_->expect_ok("rest_reply", {{"delay", 10}, {"once", true}});
    struct Case {
        const char* name;
        std::string url;
        HttpsOptions options;
        std::string error;
    };
    // Options list connect_timeout, then total_timeout. The first case runs out its 300 ms in the
    // handshake. The second connects within min(2 s, 10 s) and runs out its 2 s total waiting for
    // the delayed reply.
    const Case cases[] = {
        {"connect", "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/x", {300ms, 30s},
         "while connecting"},
        {"total", token_url(), {10s, 2s}, "while reading the reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        auto reply = post_json(c.url, "{}", c.options);
        ASSERT_FALSE(reply);
        EXPECT_NE(reply.error().message().find("no answer in time " + c.error), std::string::npos)
            << reply.error().message();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 9s);  // an upper bound only
    }
}

TEST_F(HttpsTest, RefusesUntrustedServersAndPlainHttp) {
    ::unsetenv("SSL_CERT_FILE");  // the system's store does not know the test authority
    // The system store does not hold the test authority, so verification fails in the handshake,
    // before any HTTP request reaches the stub.
    auto untrusted = post_json(token_url(), "{}");
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().message().find("certificate verify failed"), std::string::npos)
        << untrusted.error().message();
    EXPECT_TRUE(gateway_->expect_ok("rest_requests")["requests"].empty());

    ::setenv("SSL_CERT_FILE", gateway_->ca_path().c_str(), 1);
    // SSL_CERT_FILE points at the test authority again, so the refusal below can only come from
    // the scheme check, which runs before any connection.
    std::string plain = rest_url();
    // Replaces the five letters of the https scheme with http.
    plain.replace(0, 5, "http");
    EXPECT_FALSE(post_json(plain + "/x", "{}"));
    EXPECT_TRUE(gateway_->expect_ok("rest_requests")["requests"].empty());
}

}  // namespace
}  // namespace sdk_core::transport

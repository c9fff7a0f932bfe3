// Test aid: an SDK object on the test gateway, logged in with a generated certificate, and the
// requests it sends.
#pragma once

#include <string>
#include <vector>

#include "cert/test_fixtures.hpp"
#include "tavik/tavik_sdk/test_support.hpp"

namespace sdk_core::tavik::tavik_sdk {

class TradingTest : public TavikSdkTest {
protected:
    static constexpr const char* kId = "A123456789";  // the fixture certificate's CN

    static const std::string& p12() {
        namespace fx = cert::fixtures;
        static const std::string path =
            fx::openssl_p12(fx::process_dir() / "trading.p12", "-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES", "pass",
                            fx::rsa1024(), fx::customer_cert())
                .string();
        return path;
    }

    static models::auth::Account stock_account() { return {"林", "6460", "0012345", "stock"}; }

    // A logged-in SDK object, its events so far taken; the gateway's records are cleared afterwards.
    TavikSdk& logged_in_sdk(TavikSdk::Options options = quick()) {
        auto& sdk = make(std::move(options));
        log_in(sdk);
        return sdk;
    }

    // Logs the SDK object in, which connects it; as `logged_in_sdk`.
    void log_in(TavikSdk& sdk) {
        const json::Value person = {{"ptid", kId}, {"ausq", 1}, {"lmor", "x//10.0.0.1"}};
        const json::Value account = {{"comp", 6460}, {"ptid", "0012345"}, {"domn", 1},
                                     {"mode", 0},    {"chst_25", 0},      {"name", "林"}};
        const json::Value reply =
            ok_body({{"XPSAUTHN", person}, {"XPPPARTYS", {{"XPPPARTYS", json::Value::array({account})}}}});
        gateway_->expect_ok("script_reply", {{"oprn", "AthMFAAUTHN"}, {"body", reply}});
        auto accounts = sdk.login(kId, "pw", p12(), "pass");
        EXPECT_TRUE(accounts) << accounts.error().message();
        EXPECT_EQ(next_event(), "100 connected");
        EXPECT_EQ(next_event(), "200 logged in");
        gateway_->expect_ok("clear");
    }

    // A stock request body of the fixture account with the login's common part and `data`.
    static json::Value with_account(json::Value data) {
        json::Value out = {{"_json", 1}, {"clerk", "32800"}, {"comp", "6460"},
                           {"domn", "1"}, {"sbdm", "0"},      {"sett", "0012345"}};
        for (auto& [key, value] : data.items()) out[key] = value;
        return out;
    }

    // The pending reply of an order operation's result.
    template <class Sent>
    static Result<PendingReply> pending(Result<Sent> sent) {
        if (!sent) return std::unexpected(std::move(sent.error()));
        return std::move(sent->second);
    }

    // The order request of `oprn`: signed, with `body` besides the signature fields.
    static void expect_signed_request(const std::string& oprn, const json::Value& body) {
        bool is_signed = false;
        const auto [header, sent] = request_of(oprn, &is_signed);
        EXPECT_EQ(sent, body);
        EXPECT_TRUE(is_signed);
        EXPECT_EQ(header["_intf"], "ICPXBF");
    }

    // The request frames the gateway received since it was last cleared.
    static std::vector<std::string> frames() {
        return gateway_->expect_ok("frames")["frames"].get<std::vector<std::string>>();
    }
    // The one request of `oprn` (waited for), as header and body; the signature fields are taken
    // out of the body, and `signed_out` tells whether all three were there.
    static std::pair<json::Value, json::Value> request_of(const std::string& oprn, bool* signed_out = nullptr) {
        auto request = gateway_->expect_ok("wait_request", {{"oprn", oprn}, {"timeout", 30}})["request"];
        json::Value body = request["body"];
        bool all = true;
        for (const char* key : {"_sigs", "_sigf", "_sign"}) {
            all = all && body.contains(key);
            body.erase(key);
        }
        if (signed_out != nullptr) *signed_out = all;
        return {request["header"], body};
    }
};

}  // namespace sdk_core::tavik::tavik_sdk

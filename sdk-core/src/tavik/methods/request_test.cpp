/*
 * Checks that build_request_frame writes exactly the header build_request_header gives, then the
 * parameter text unchanged, with header_size marking the split. The cases cover an empty parameter
 * object, an empty interface code (no `_intf`) with the largest 32-bit id, codes and text that
 * need JSON escapes or are non-ASCII, and a large parameter text.
 */
#include "tavik/methods/request.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace sdk_core::tavik::methods {
namespace {

TEST(RequestFrame, IsTheHeaderFollowedByTheWrittenParameters) {
    json::Value large = json::Value::object();
    // Forty members of 40 characters each give a parameter text of well over 1600 bytes.
    for (int i = 0; i < 40; ++i) large["k" + std::to_string(i)] = std::string(40, static_cast<char>('a' + i % 26));
    const std::string large_text = json::write(large);
    // The quote, backslash, newline and non-ASCII value must reach the frame exactly as the writer
    // escaped them.
    const std::string odd_text = json::write(json::Value{{"symb", "委託\"\\\n"}, {"txpr", 580.5}, {"_sign", "c2lnbg=="}});
    struct Case {
        RequestEnvelope envelope;
        std::string_view frame;  // empty: the header followed by what the writer writes
    };
    const Case cases[] = {
        {{"0", "{}", "GetXBFTXOrd", "ICPXBF", false},
         R"({"_intf":"ICPXBF","_oprn":"GetXBFTXOrd","_requestID":"0"}{})"},
        {{"4294967295", R"({"XBFTXORD":{"comp":"6460","sett":"0012345"}})", "XCPRecover", "", false},
         R"({"_oprn":"XCPRecover","_requestID":"4294967295"}{"XBFTXORD":{"comp":"6460","sett":"0012345"}})"},
        {{"7", odd_text, "Odd\"code", "交易", true},
         "{\"_intf\":\"交易\",\"_oprn\":\"Odd\\\"code\",\"_requestID\":\"7\"}"
         "{\"_sign\":\"c2lnbg==\",\"symb\":\"委託\\\"\\\\\\n\",\"txpr\":580.5}"},
        {{"8", large_text, "PlaceOrder", "ICPXBF", true}, {}},
    };
    // A case with an empty expected frame checks only that the frame is the header followed by the
    // parameters.
    for (const auto& [envelope, frame] : cases) {
        const auto built = build_request_frame(envelope);
        const std::string header = build_request_header(envelope);
        EXPECT_EQ(built.header_size, header.size());
        EXPECT_EQ(built.text, frame.empty() ? header + std::string(envelope.params) : std::string(frame));
    }
}

}  // namespace
}  // namespace sdk_core::tavik::methods

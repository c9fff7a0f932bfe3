// Whatever bytes arrive, reading and classifying them ends in a value or an error: no crash, no
// exception, no read out of bounds (run under the sanitizers), no unbounded recursion.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "tavik/models/auth/account.hpp"
#include "tavik/types/headers.hpp"
#include "tavik/types/incoming_message.hpp"
#include "tavik/types/response_status.hpp"

namespace sdk_core::tavik::types {
namespace {

// Four realistic gateway texts: a plain reply, an order notice with non-ASCII text and extreme
// numbers, a calendar notice, and a system push with nested arrays. Every prefix of each, and
// random mutations of each, go through read_everything.
const std::vector<std::string> fixtures = {
    R"({"_code":0,"_mesg":"","_oprn":"XBFTXORD","_requestID":"12","_time":"09:00:01.123","Z":0})"
    R"({"TAStatus":{"cause":"","code":0,"count":1,"date":"20240102","erro":"0","time":"090001"},)"
    R"("XBFTXORD":{"_oxtp":0,"comm":"A0001","comp":6460,"date":"20240102","losh":1,"sett":"0012345",)"
    R"("symb":"2330","txpr":580.5,"txse":"7","txsh":1000,"XBFTXSTTS":{"XBFTXSTTS":[{"tttm":"090001"}]}}})",
    R"({"U":"u1","_c":"c1","_t":"ORD.XBFTXORD"}{"_oxtp":15,"domn":1,"comm":"委託","txpr":-0,"x":[1e300,-1e-300]})",
    R"({"U":"u1","_c":"c1","_t":"CAL.NGCCALND"}{"domn":1,"sbdm":0,"lino":0,"mark":"TSE","sess":1,)"
    R"("c15":{"tmno":1,"stts":2,"sust":3,"next":"n","prev":"p","start":"0900","finish":"1330"}})",
    R"({"_c":"c","_t":"SYS.STATE","Z":1,"_code":0,"_time":"t"}{"XPSAUTHN":{"ptid":"A1","ausq":3},)"
    R"("XPPPARTYS":{"XPPPARTYS":[[6460,"p",1,0,null,null,0,"n"]]}})",
};

// A reply header read where it lies is what the full reading makes of the same text.
void expect_full_reading_agrees(std::string_view text, const PlainReplyHeader& plain) {
    // Rereads the text with the general reader. Its header length and ResponseHeader id must match
    // the scanner's, so the fast path never accepts a header that the full reading sees
    // differently.
    auto full = json::parse_prefix(text);
    ASSERT_TRUE(full.has_value()) << text;
    EXPECT_EQ(full->second, plain.end) << text;
    auto headers = read_headers(json::Document(full->first));
    ASSERT_TRUE(headers.has_value()) << text;
    const auto* reply = std::get_if<ResponseHeader>(&*headers);
    ASSERT_NE(reply, nullptr) << text;
    EXPECT_EQ(reply->request_id, plain.request_id) << text;
}

// Runs everything that reads outside input over one text.
void read_everything(std::string_view text) {
    if (const auto plain = read_plain_reply_header(text)) expect_full_reading_agrees(text, *plain);
    auto message = IncomingMessage::parse(text);
    // Calendar messages carry an empty body, so only other kinds go on to the status check and the
    // account deserializer. The body is copied once so each of the two readers gets its own
    // document.
    if (message && message->kind != IncomingMessage::Kind::Calendar) {
        auto body = message->body;
        (void)check_response_status(std::move(body));
        (void)models::deserialize<models::auth::AccountResponse>(std::move(message->body));
    }
    if (auto first = json::parse_prefix(text)) {
        // What was read writes back to text that reads as the same tree.
        const auto again = json::parse(json::write(first->first));
        ASSERT_TRUE(again.has_value()) << text;
        EXPECT_EQ(*again, first->first) << text;
        (void)models::deserialize<TAStatus>(std::move(first->first));
    }
    (void)json::parse(text);
}

TEST(Robustness, MalformedDeepAndTruncatedInputs) {
    std::vector<std::string> inputs = {
        "", "{", "}", "[", "]", "{}", "[]", "{}{", "{}[", "{}{}", "\"", "\"\\", "\"\\u", "\"\\ud800\\u",
        "\xEF\xBB", "\xEF\xBB\xBF", "\xEF\xBB\xBF{", "\xEF\xBB\xBF\xEF\xBB\xBF{}{}",  // byte order marks
        "\xff\xfe", std::string("{\"a\":\"\0\"}{}", 11), "{\"a\":1,\"a\":{}}{}", "-", "0e", "1e99999999999999999999",
        "{\"_requestID\":\"1\",\"Z\":0,\"_code\":0}{\"TAStatus\":[]}",
        "{\"_requestID\":\"1\",\"Z\":0,\"_code\":0}{\"TAStatus\":[[[[[]]]]]}",
        "{\"U\":\"u\",\"_c\":\"c\",\"_t\":\"a.NGCCALND\"}[1,2,3,4,5,6,7]",
        "{\"U\":\"u\",\"_c\":\"c\",\"_t\":\"a.XBFTXORD\"}{\"_oxtp\":-9223372036854775808}",
    };
    // Nesting just below, at and above json::max_depth, plus 100000 levels, checks that the depth
    // limit stops the reader. Each depth is tried alone and in the header and body positions.
    for (std::size_t depth : {json::max_depth - 1, json::max_depth, json::max_depth + 1, std::size_t{100000}}) {
        inputs.push_back(std::string(depth, '[') + std::string(depth, ']'));
        std::string objects;
        for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
        objects += "1" + std::string(depth, '}');
        inputs.push_back("{}" + objects);
        inputs.push_back(objects + "{}");
    }
    for (const auto& fixture : fixtures) {
        // Each fixture is cut at every length from empty to whole, so truncation is tried at each
        // byte.
        for (std::size_t n = 0; n <= fixture.size(); ++n) inputs.push_back(fixture.substr(0, n));
    }
    for (const auto& input : inputs) {
        EXPECT_NO_THROW(read_everything(input)) << input.substr(0, 80);
    }
}

TEST(Robustness, RandomMutationsOfGatewayTexts) {
    // A fixed seed makes the 6000 rounds the same on every run.
    std::mt19937 rng(20240102);
    // Mutation bytes are JSON punctuation, digits, the letters of true, false and null, and a few
    // non-ASCII bytes.
    const std::string alphabet = "{}[]\",:\\ -+.0123456789eEtrufalsn\x80\xe4\xb8\xad\xff";
    for (int round = 0; round < 6000; ++round) {
        std::string text = fixtures[static_cast<std::size_t>(round) % fixtures.size()];
        // Each round applies 1 to 8 edits. An edit replaces a byte, inserts one, erases up to
        // four, duplicates a slice of up to 15 bytes, or truncates.
        const int edits = 1 + static_cast<int>(rng() % 8);
        // Edits stop once truncation empties the text, since `at` is taken modulo its size.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 5) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                case 2: text.erase(at, 1 + rng() % 4); break;
                case 3: text.insert(at, text.substr(rng() % text.size(), rng() % 16)); break;
                default: text.resize(at); break;
            }
        }
        EXPECT_NO_THROW(read_everything(text)) << text;
    }
}

}  // namespace
}  // namespace sdk_core::tavik::types

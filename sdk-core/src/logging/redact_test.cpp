/*
 * Checks the redaction functions on fixed inputs: masked_text on single, consecutive and non-JSON
 * texts, masked on trees and documents, loggable_text, may_hold_secret with the shown_text
 * formatter, and masked_url. Most tests are tables of cases run through one call, and each failure
 * prints its input.
 */
#include "logging/redact.hpp"

#include <gtest/gtest.h>

namespace sdk_core::logging {
namespace {

TEST(Redact, SecretMembersAtAnyDepthWhateverTheirSpellingOrType) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {R"({"_oprn":"A","_requestID":"1"}{"auin":"pw","ptid":"A1"})",
         R"({"_oprn":"A","_requestID":"1"}{"auin":"***","ptid":"A1"})"},
        {R"({"XPSAUTHN":{"auth":"tok\"en","x":1}})", R"({"XPSAUTHN":{"auth":"***","x":1}})"},
        {R"({"auth":12,"token":null,"_sign":-1.5})", R"({"_sign":"***","auth":"***","token":"***"})"},
        // A key spelt with escapes is the same key.
        {R"({"\u0061uth":"s1","\u005fsign":"s2","to\u006ben":"s3"})", R"({"_sign":"***","auth":"***","token":"***"})"},
        // Objects and arrays are masked whole.
        {R"({"auth":{"inner":"s1"},"auin":["s2",{"x":"s3"}]})", R"({"auin":"***","auth":"***"})"},
        {R"([{"a":[{"token":"s1"}]}])", R"([{"a":[{"token":"***"}]}])"},
        {R"({"auth" : "x" , "b":"auth"})", R"({"auth":"***","b":"auth"})"},
        {R"(["auth","token"])", R"(["auth","token"])"},  // values, not keys
        {"not json", "not json"},
        {"", ""},
    };
    // An empty input never enters the loop of masked_text and gives an empty string; "not json"
    // fails to parse and, holding no probe, is kept.
    for (const auto& c : cases) EXPECT_EQ(masked_text(c.in), c.out) << c.in;
}

TEST(Redact, TextThatIsNotJsonIsWithheldWhenItMayHoldASecret) {
    // The first value is written; the rest, {"token":"unterminated, is 22 bytes, fails to parse
    // and holds "token", so only its length shows.
    EXPECT_EQ(masked_text(R"({"a":1}{"token":"unterminated)"), R"({"a":1}<22 bytes withheld>)");
    EXPECT_EQ(masked_text(R"({"\u0061uth":"s" )"), "<17 bytes withheld>");
    // The whitespace between the parts becomes one blank; "trailing words" holds no probe and is
    // shown as it is.
    EXPECT_EQ(masked_text(R"({"a":1} trailing words)"), R"({"a":1} trailing words)");
}

TEST(Redact, ConsecutiveValuesStayApart) {
    struct Case {
        std::string in, out;
    };
    // A blank is written only between two values, so leading and trailing whitespace vanish and
    // any run of whitespace becomes one blank.
    const Case cases[] = {
        {"1 2", "1 2"},  // not the one number 12
        {"1\n\t 2 ", "1 2"},
        {" true false", "true false"},
        {R"("a""b")", R"("a""b")"},  // nothing parted them
        {R"({"auth":1}  {"token":2})", R"({"auth":"***"} {"token":"***"})"},
        {R"({"_oprn":"A"}{"auin":"pw"})", R"({"_oprn":"A"}{"auin":"***"})"},
        {R"([1] [2]3)", "[1] [2]3"},
    };
    for (const auto& c : cases) EXPECT_EQ(masked_text(c.in), c.out) << c.in;
}

TEST(Redact, TreesAreMaskedInACopy) {
    const json::Value body = json::Value::parse(R"({"XPSAUTHN":{"auth":"s","ptid":"A1"},"n":[{"_sign":"x"}]})");
    EXPECT_EQ(masked(body), R"({"XPSAUTHN":{"auth":"***","ptid":"A1"},"n":[{"_sign":"***"}]})");
    // masked works on a copy, so the caller's tree still holds the secret.
    EXPECT_EQ(body["XPSAUTHN"]["auth"], "s");
}

TEST(Redact, LoggableTextIsTheTextItselfUnlessItMayHoldASecret) {
    struct Case {
        std::string in, out;
    };
    // A text with no probe comes back byte for byte, inner spaces included, because it is never
    // parsed.
    const Case cases[] = {
        {R"({"_t":"XBFTXFIL"} {"symb":"2330", "tten":"A"})", R"({"_t":"XBFTXFIL"} {"symb":"2330", "tten":"A"})"},
        {"not json", "not json"},
        {R"({"_t":"A"}{"token":"s","x":1})", R"({"_t":"A"}{"token":"***","x":1})"},
        {R"({"_t":"A"} {"\u0061uth":"s"})", R"({"_t":"A"} {"auth":"***"})"},
        {R"({"_t":"A"}{"token":"unterminated)", R"({"_t":"A"}<22 bytes withheld>)"},
    };
    for (const auto& c : cases) EXPECT_EQ(loggable_text(c.in), c.out) << c.in;
}

TEST(Redact, DocumentsAreMaskedAsTheirTrees) {
    const std::string_view cases[] = {
        R"({"XPSAUTHN":{"auth":"s","ptid":"A1"},"n":[{"_sign":"x"}]})",
        R"({"\u0061uth":"s1","\u005fsign":"s2","to\u006ben":"s3","auin":{"a":[1]},"x":[1.5,"auth"]})",
        R"({"auth":1,"b":2,"auth":{"token":3}})",  // a repeated key: its last value, masked whole
        R"([{"a":[{"token":null,"tokens":1,"aut":2}]},"token"])",
        R"({"agpr":580.5,"agsh":1000,"symb":"2330","txen":"成交","q":"a\"b"})",
        R"("auth")",
        "17",
    };
    for (auto text : cases) {
        const json::Document doc = *json::Document::parse(std::string(text));
        const json::Value tree = json::Value::parse(text);
        // The document path and the tree path must write the same text, even for a repeated key.
        EXPECT_EQ(masked(doc.root()), masked(tree)) << text;
        // The "x" prefix checks that append_masked adds to out rather than replacing it.
        std::string appended = "x";
        append_masked(appended, doc.root());
        EXPECT_EQ(appended, "x" + masked(tree)) << text;
    }
}

TEST(Redact, MayHoldSecretFindsEveryKeyAndEscapeWherever) {
    struct Case {
        std::string_view text;
        bool may;
    };
    // Matching is case-sensitive ("AUTH TOKEN" is false), and a key need not stand alone:
    // "autoken" holds "token".
    const Case cases[] = {
        {"auin", true}, {"auth", true}, {"_sign", true}, {"token", true}, {"\\u", true},
        {R"({"x":1,"auth":2})", true}, {"xxauin", true}, {"_signx", true}, {R"("\u0061")", true},
        {"", false}, {"au", false}, {"aut", false}, {"_sig", false}, {"toke", false}, {"\\", false},
        {"uuu ggg kkk", false}, {R"({"agpr":580.5,"symb":"2330","comm":"A0001","txtr":0})", false},
        {"AUTH TOKEN", false}, {"autoken", true},
    };
    for (const auto& c : cases) EXPECT_EQ(may_hold_secret(c.text), c.may) << c.text;
    EXPECT_EQ(fmt::format("[{}]", shown_text(R"({"token":"s"})")), R"([{"token":"***"}])");
    // No probe matches, so the formatter prints the text itself with its trailing blank, which
    // masked_text would drop.
    EXPECT_EQ(fmt::format("[{}]", shown_text(R"({"x":"s"} )")), R"([{"x":"s"} ])");
}

TEST(Redact, UrlUserInfo) {
    struct Case {
        std::string in, out;
    };
    // Only the part before the last '@' of the authority is replaced; an '@' after the first '/',
    // '?' or '#' is left.
    const Case cases[] = {
        {"wss://user:pw@gw.example:443/TASP/XCPXWS", "wss://***@gw.example:443/TASP/XCPXWS"},
        {"wss://user@gw.example/", "wss://***@gw.example/"},
        {"wss://gw.example/a@b", "wss://gw.example/a@b"},
        {"ws://gw.example?x=@", "ws://gw.example?x=@"},
        {"wss://gw.example", "wss://gw.example"},
    };
    for (const auto& c : cases) EXPECT_EQ(masked_url(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace sdk_core::logging

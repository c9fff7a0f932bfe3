/*
 * Exercises check_response_status over whole reply texts and TAStatus::is_failed over pairs of
 * code and erro. A passing reply must come back equal to its input. A rejected one must carry an
 * SdkError of the expected kind, with the cause or the reading error as its text.
 */
#include "tavik/types/response_status.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace sdk_core::tavik::types {
namespace {

using K = SdkError::Kind;

// Assumes the text parses: the parse result is dereferenced without a check.
json::Value from(std::string_view text) { return *json::parse(text); }

// Wraps the given members into a TAStatus object with date, time and count already set, next to
// another record, so each case writes only code, erro and cause.
std::string status(std::string_view members) {
    return std::string(R"({"TAStatus":{"date":"20240102","time":"090001","count":1,)") + std::string(members) +
           R"(},"XBFTXORD":{"comm":"A0001"}})";
}

TEST(CheckResponseStatus, PassesSuccessfulRepliesUnchanged) {
    // Covers the batch-order skip even with an unreadable status, a status in array form read by
    // position, bodies that are not objects, and a lowercase key, which is not looked up.
    const std::string passing[] = {
        status(R"("code":0)"),
        status(R"("code":0,"erro":"0")"),
        status(R"("code":0,"erro":null,"cause":"ignored")"),
        R"({"XBFTXORD":{"comm":"A0001"}})",
        R"({"TASystem":{"oprn":"BatXBFTXOrd"},"TAStatus":{"date":"d","time":"t","code":1,"count":0,"cause":"x"}})",
        R"({"TASystem":{"oprn":"BatXBFTXOrd"},"TAStatus":"unreadable"})",
        R"({"TAStatus":["20240102","090001",0,1,null,null]})",
        R"({"TAStatus":["20240102","090001",0,1,"c","0"]})",
        R"([1,2,3])",
        R"("text")",
        R"(null)",
        R"({"tastatus":{"code":1}})",
    };
    for (const auto& text : passing) {
        const auto checked = check_response_status(from(text));
        ASSERT_TRUE(checked.has_value()) << text << ": " << checked.error().message();
        EXPECT_EQ(*checked, from(text)) << text;
    }
}

TEST(CheckResponseStatus, TurnsAFailedStatusIntoResponseError) {
    // Each pair is a reply and its expected message. An erro of "00" or "" fails even with code 0,
    // and a missing or null cause gives an empty message. The skip needs a TASystem object whose
    // oprn is a string in exact case.
    const std::pair<std::string, std::string_view> failing[] = {
        {status(R"("code":0,"erro":"00","cause":"erro 00")"), "erro 00"},
        {status(R"("code":0,"erro":"","cause":"empty erro")"), "empty erro"},
        {status(R"("code":7,"erro":"0","cause":"餘額不足")"), "餘額不足"},
        {status(R"("code":-1)"), ""},
        {status(R"("code":1,"cause":null)"), ""},
        {R"({"TAStatus":["d","t",3,0,"array form",null]})", "array form"},
        {R"({"TASystem":{"oprn":"batxbftxord"},"TAStatus":{"date":"d","time":"t","code":1,"count":0,"cause":"c"}})",
         "c"},
        {R"({"TASystem":"BatXBFTXOrd","TAStatus":{"date":"d","time":"t","code":1,"count":0,"cause":"s"}})", "s"},
        {R"({"TASystem":{"oprn":null},"TAStatus":{"date":"d","time":"t","code":2,"count":0,"cause":"n"}})", "n"},
    };
    for (const auto& [text, cause] : failing) {
        const auto checked = check_response_status(from(text));
        ASSERT_FALSE(checked.has_value()) << text;
        const auto* e = checked.error().get_if<SdkError>();
        ASSERT_NE(e, nullptr) << text;
        EXPECT_EQ(e->kind(), K::ResponseError) << text;
        EXPECT_EQ(e->message(), cause) << text;
    }
}

TEST(CheckResponseStatus, AnUnreadableStatusIsAParseFailure) {
    // Each expected text is the reader's own wording. A code given as a string or a float is
    // rejected, and so is an array form with too few or too many elements.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"TAStatus":{"date":"d","time":"t","count":0}})", "missing field `code`"},
        {R"({"TAStatus":{"date":"d","time":"t","code":"0","count":0}})", R"(invalid type: string "0", expected i64)"},
        {R"({"TAStatus":{"date":"d","time":"t","code":0.0,"count":0}})", "invalid type: floating point `0`, expected i64"},
        {R"({"TAStatus":null})", "invalid type: null, expected struct TAStatus"},
        {R"({"TAStatus":"ok"})", R"(invalid type: string "ok", expected struct TAStatus)"},
        {R"({"TAStatus":["d","t",0,1,null]})", "invalid length 5, expected struct TAStatus with 6 elements"},
        {R"({"TAStatus":["d","t",0,1,null,null,7]})", "invalid length 7, expected fewer elements in array"},
    };
    for (const auto& [text, reading_error] : cases) {
        const auto checked = check_response_status(from(text));
        ASSERT_FALSE(checked.has_value()) << text;
        const auto* e = checked.error().get_if<SdkError>();
        ASSERT_NE(e, nullptr) << text;
        EXPECT_EQ(e->kind(), K::ResponseParseError) << text;
        EXPECT_EQ(e->text(), reading_error) << text;
        // message() wraps the reading error in fixed surrounding text, while text() holds the
        // reading error alone.
        EXPECT_EQ(e->message(), "回傳格式解析失敗, 原因 " + std::string(reading_error) + " 請洽所屬營業員");
    }
}

TEST(TAStatus, IsFailedDecidesByCodeAndErro) {
    struct Case {
        std::int64_t code;
        std::optional<std::string> erro;
        bool failed;
    };
    // Only code 0 with erro absent or exactly "0" passes. A leading space or an extra zero counts
    // as a failure.
    const Case cases[] = {{0, std::nullopt, false}, {0, "0", false}, {0, "00", true}, {0, "", true},
                          {0, " 0", true},         {7, "0", true},   {7, std::nullopt, true}};
    for (const auto& c : cases) {
        TAStatus s;
        s.code = c.code;
        s.erro = c.erro;
        EXPECT_EQ(s.is_failed(), c.failed) << c.code << " " << c.erro.value_or("<none>");
    }
}

}  // namespace
}  // namespace sdk_core::tavik::types

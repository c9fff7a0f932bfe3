/*
 * Tests reading FutOptSymbolMeta through deserialize in keyed and five-element array form, and
 * pins the exact texts of reading errors. Also checks how list_from_reply maps each reply shape
 * either to a list of entries or to an SdkError kind.
 */
#include "tavik/models/futopt/symbol_meta.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace sdk_core::tavik::models::futopt {
namespace {

using types::SdkError;

json::Value from(std::string_view text) { return *json::parse(text); }

TEST(FutOptSymbolMeta, ReadsEntriesByKeyAndByPosition) {
    struct Case {
        std::string_view text;
        FutOptSymbolMeta expected;
    };
    // type accepts any number and keeps its shortest text, so 2.0 becomes "2" while 1.5 stays
    // "1.5". An empty orsy string stays present, a null one is absent, and unknown keys such as x
    // are ignored.
    const Case cases[] = {
        {R"({"orsy":"","sptp":5,"symb":"FITX","txsy":"TXF","type":1,"x":[1]})", {"TXF", "FITX", 5, "", "1"}},
        {R"({"sptp":null,"symb":"TXO","txsy":"","type":2.0})", {"", "TXO", std::nullopt, std::nullopt, "2"}},
        {R"(["A","B",null,null,1])", {"A", "B", std::nullopt, std::nullopt, "1"}},
        {R"(["A","B",3,"o",1.5])", {"A", "B", 3, "o", "1.5"}},
    };
    for (const auto& c : cases) {
        auto r = deserialize<FutOptSymbolMeta>(from(c.text));
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
}

TEST(FutOptSymbolMeta, ReadingErrorsAreTheExactTexts) {
    // type must be a number, so a string or null fails as "expected f64". With symb and txsy both
    // missing, txsy is the one named. The array form needs exactly five elements.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"symb":"B","txsy":"A","type":"1"})", R"(invalid type: string "1", expected f64)"},
        {R"({"symb":"B","txsy":"A"})", "missing field `type`"},
        {R"({"type":1})", "missing field `txsy`"},
        {R"({"symb":"B","txsy":"A","type":null})", "invalid type: null, expected f64"},
        {R"({"sptp":2147483648,"symb":"B","txsy":"A","type":1})", "invalid value: integer `2147483648`, expected i32"},
        {R"(["A","B",null,null])", "invalid length 4, expected struct FutOptSymbolMeta with 5 elements"},
        {R"(["A","B",null,null,1,1])", "invalid length 6, expected fewer elements in array"},
        {R"("A")", R"(invalid type: string "A", expected struct FutOptSymbolMeta)"},
    };
    for (const auto& [text, message] : cases) {
        auto r = deserialize<FutOptSymbolMeta>(from(text));
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().message(), message) << text;
    }
}

TEST(FutOptSymbolMeta, ListFromTheSymbolMappingReply) {
    using K = SdkError::Kind;
    struct Case {
        std::string_view body;
        std::size_t count;               // entries, when read
        std::optional<SdkError> error;   // the failure, when not
    };
    // Any path that does not reach a value at NFOMACOMS inside NFOMACOMS gives
    // EmptyTargetResponseError. A value there that is no list gives ResponseParseError. One
    // unreadable entry fails the whole list as OtherError.
    const Case cases[] = {
        {R"({"NFOMACOMS":{"NFOMACOMS":[{"symb":"FITX","txsy":"TXF","type":1},["","TXO",null,"",2]]}})", 2, {}},
        {R"({"NFOMACOMS":{"NFOMACOMS":[]}})", 0, {}},
        {R"({})", 0, SdkError(K::EmptyTargetResponseError)},
        {R"({"NFOMACOMS":[]})", 0, SdkError(K::EmptyTargetResponseError)},
        {R"({"NFOMACOMS":{"X":[]}})", 0, SdkError(K::EmptyTargetResponseError)},
        {R"([1])", 0, SdkError(K::EmptyTargetResponseError)},
        {R"({"NFOMACOMS":{"NFOMACOMS":[{"symb":"A","txsy":"B","type":1},{"symb":"A","txsy":"B"}]}})", 0,
         SdkError(K::OtherError, "missing field `type`")},
        // A list that is no list is a failed reading, not an empty one.
        {R"({"NFOMACOMS":{"NFOMACOMS":{"symb":"A"}}})", 0,
         SdkError(K::ResponseParseError, "invalid type: map, expected a sequence")},
        {R"({"NFOMACOMS":{"NFOMACOMS":null}})", 0,
         SdkError(K::ResponseParseError, "invalid type: null, expected a sequence")},
    };
    for (const auto& c : cases) {
        auto r = FutOptSymbolMeta::list_from_reply(from(c.body));
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.body;
            EXPECT_EQ(r.error(), Error(*c.error)) << c.body << ": " << r.error().message();
        } else {
            ASSERT_TRUE(r.has_value()) << c.body << ": " << r.error().message();
            EXPECT_EQ(r->size(), c.count) << c.body;
        }
    }
    // The first case checked entry by entry: keyed and array entries can be mixed in one list.
    auto two = FutOptSymbolMeta::list_from_reply(from(cases[0].body));
    EXPECT_EQ(*two, (std::vector<FutOptSymbolMeta>{{"TXF", "FITX", std::nullopt, std::nullopt, "1"},
                                                   {"", "TXO", std::nullopt, "", "2"}}));
    // The OtherError carries the failing entry's reading error text unchanged.
    EXPECT_EQ(FutOptSymbolMeta::list_from_reply(from(cases[6].body)).error().message(), "missing field `type`");
}

}  // namespace
}  // namespace sdk_core::tavik::models::futopt

/*
 * Tests the reply helpers against a two-field Quote record and the read_json and sdk_error test
 * helpers. select is checked for telling a pointer that finds nothing apart from one that meets a
 * node of the wrong kind. read_elements and read_elements_at are checked for filtering through
 * keep, for carrying the caller's kind together with the reading error's text, and for turning a
 * missing value or target into EmptyTargetResponseError. The wrapping sums are checked at compile
 * time at the integer limits.
 */
#include "tavik/models/reply.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "testing/reading.hpp"

namespace sdk_core::tavik::models {
namespace {

using sdk_core::testing::read_json;
using sdk_core::testing::sdk_error;
using Kind = types::SdkError::Kind;

// Both fields are required, and qty is an i64, so 1.5 in that field fails.
struct Quote {
    std::string symb;
    std::int64_t qty = 0;
    static constexpr std::string_view record_name = "Quote";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{required<&Quote::symb>("symb"), required<&Quote::qty>("qty")};
    }
};

// What the pointer selects, written compactly; "<none>" for nothing, or the reading error.
std::string selected(std::string_view text, std::string_view pointer) {
    auto root = read_json(text);
    auto node = select(root, pointer);
    if (!node) return node.error().message();
    // The selected node is written compactly, so results compare as text against the table.
    return !*node ? "<none>" : json::write(**node);
}

TEST(ReplySelect, FollowsPointersAndTellsAbsentFromMisshapen) {
    // The names A and B repeat at different depths, so a token looked up in the wrong node would
    // give a wrong value. "a/b" and "m~n" can only be reached through the ~1 and ~0 escapes.
    constexpr std::string_view body = R"({"A":{"A":[{"B":{"B":[1,2]}},{"B":3}]},"N":null,"S":"x","a/b":{"m~n":4}})";
    // The empty pointer selects the root, which must write back as the body itself. The 23-digit
    // index does not fit a size_t and selects nothing, like an index past the end.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", body},
        {"/A/A/0/B/B", "[1,2]"},
        {"/A/A/1/B", "3"},
        {"/a~1b/m~0n", "4"},
        // Not there: a missing member, an index past the end, null on the way or at the end.
        {"/A/X", "<none>"},
        {"/A/A/2/B", "<none>"},
        {"/A/A/99999999999999999999999/B", "<none>"},
        {"/N/B", "<none>"},
        {"/N", "<none>"},
        // There, but not of the pointer's shape.
        {"/S/B", R"(invalid type: string "x", expected a map)"},
        {"/A/0", "invalid type: map, expected a sequence"},
        {"/A/A/B", "invalid type: sequence, expected a map"},
        {"/A/A/1/B/0", "invalid type: integer `3`, expected a sequence"},
    };
    // Each pointer is checked against its expected result and named in any failure.
    for (const auto& [pointer, expected] : cases) EXPECT_EQ(selected(body, pointer), expected) << pointer;
}

TEST(ReplyElements, ReadsKeptElementsAndFailsWithTheParsersError) {
    auto list = read_json(R"([{"symb":"2330","qty":1},{"skip":true},["2317",2]])");
    // The keep lambda drops any element that has a "skip" member. {"skip":true} is therefore never
    // read, although it would fail for lack of symb. ["2317",2] is read in array form.
    auto read = read_elements(list, Kind::OtherError, &read_record<Quote>,
                              [](json::Node e) { return !e.find("skip"); });
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_EQ(read->size(), 2U);
    EXPECT_EQ(read->at(0).symb, "2330");
    EXPECT_EQ(read->at(1).qty, 2);

    auto empty = read_json("[]");
    EXPECT_TRUE(read_elements(empty, Kind::OtherError, &read_record<Quote>)->empty());

    const std::pair<std::string_view, std::string_view> failures[] = {
        {R"([{"symb":"2330","qty":1},{"qty":2}])", "missing field `symb`"},
        {R"([{"symb":"2330","qty":1.5}])", "invalid type: floating point `1.5`, expected i64"},
        {R"({"symb":"2330","qty":1})", "invalid type: map, expected a sequence"},
    };
    // Running the same failures under two kinds shows that the error's kind comes from the caller,
    // while its text is the reading error's.
    for (const auto kind : {Kind::ResponseParseError, Kind::OtherError}) {
        for (const auto& [text, message] : failures) {
            auto node = read_json(text);
            auto r = read_elements(node, kind, &read_record<Quote>);
            ASSERT_FALSE(r.has_value()) << text;
            EXPECT_EQ(r.error(), sdk_error(kind, std::string(message))) << r.error().message();
        }
    }
}

TEST(ReplyElements, ListAtAPointer) {
    auto body = read_json(R"({"L":{"L":[{"symb":"1101","qty":3}]},"E":{},"S":"x"})");
    // /L/L reaches the inner list through two members that share a name.
    auto found = read_elements_at(body.root(), "/L/L", Kind::ResponseParseError, &read_record<Quote>);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->at(0).symb, "1101");

    const Error empty_target = sdk_error(Kind::EmptyTargetResponseError);
    EXPECT_EQ(read_elements_at(std::nullopt, "/L/L", Kind::ResponseParseError, &read_record<Quote>).error(), empty_target);
    // E is an empty object, so /E/L selects nothing and gives EmptyTargetResponseError. Under S,
    // the string is the wrong shape and gives the caller's kind instead.
    EXPECT_EQ(read_elements_at(body.root(), "/E/L", Kind::ResponseParseError, &read_record<Quote>).error(), empty_target);
    EXPECT_EQ(read_elements_at(body.root(), "/S/L", Kind::OtherError, &read_record<Quote>).error(),
              sdk_error(Kind::OtherError, R"(invalid type: string "x", expected a map)"));
}

TEST(ReplySums, WrapAroundWithoutOverflow) {
    constexpr auto i32 = std::numeric_limits<std::int32_t>::max();
    constexpr auto i64 = std::numeric_limits<std::int64_t>::max();
    // static_assert checks these at compile time, and SUCCEED only marks the test as passed at run
    // time.
    static_assert(wrapping_add(i32, 1) == std::numeric_limits<std::int32_t>::min());
    static_assert(wrapping_add(std::int32_t{-5}, std::int32_t{3}) == -2);
    static_assert(wrapping_add(i64, std::int64_t{1}) == std::numeric_limits<std::int64_t>::min());
    // 0 minus the smallest i64 wraps back to the smallest i64, since its negation does not fit.
    static_assert(wrapping_sub(std::int64_t{0}, std::numeric_limits<std::int64_t>::min()) ==
                  std::numeric_limits<std::int64_t>::min());
    // A difference that fits, 3000 - 5000 = -2000, comes out unchanged.
    static_assert(wrapping_sub(std::int64_t{3000}, std::int64_t{5000}) == -2000);
    SUCCEED();
}

}  // namespace
}  // namespace sdk_core::tavik::models

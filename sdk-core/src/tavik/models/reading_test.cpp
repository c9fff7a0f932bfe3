/*
 * Tests the reading vocabulary. describe must name every kind of node and escape strings exactly
 * as error texts show them. The plain readers must accept the extremes of their ranges and refuse
 * values one past them with the exact message. Each error builder must yield a Json-sourced text
 * error with its exact wording. Documents are parsed from literal text by from, except in two
 * cases that build a tree directly to hand describe bytes that are not valid UTF-8.
 */
#include "tavik/models/reading.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace sdk_core::tavik::models {
namespace {

// Dereferences the parse result unchecked, so every literal passed here must be valid JSON.
json::Document from(std::string_view text) { return *json::Document::parse(std::string(text)); }

TEST(Describe, NamesEveryKindOfValue) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.0", "floating point `1`"},
        {"1.5", "floating point `1.5`"},
        {"-0", "floating point `-0`"},
        {"1e21", "floating point `1000000000000000000000`"},
        {"[1]", "sequence"},
        {"{}", "map"},
        {R"("abc")", R"(string "abc")"},
        {R"("")", R"(string "")"},
        {R"("a\"b\\c")", R"(string "a\"b\\c")"},
        {R"("\n\r\t\u0000")", R"(string "\n\r\t\0")"},
        {R"("\u0001\u001b\u007f\u0085")", R"(string "\u{1}\u{1b}\u{7f}\u{85}")"},
        {R"("\b\f")", R"(string "\u{8}\u{c}")"},
        {R"("\u00a0\u200b\u2028\ufeff\ue000")", R"(string "\u{a0}\u{200b}\u{2028}\u{feff}\u{e000}")"},
        {R"("'/")", R"(string "'/")"},
        {"\"委託成功 é 😀\"", "string \"委託成功 é 😀\""},
    };
    // The input is streamed into the failure message so a failing case names itself.
    for (const auto& [text, described] : cases) EXPECT_EQ(describe(from(text)), described) << text;
}

TEST(Describe, SurvivesMalformedUtf8InATreeBuiltElsewhere) {
    // Invalid bytes become U+FFFD (EF BF BD in UTF-8). The lone 0xff byte gives one replacement,
    // and so does the truncated sequence e4 b8 on the next line.
    EXPECT_EQ(describe(json::Document(json::Value(std::string("a\xff" "b")))), "string \"a\xEF\xBF\xBD" "b\"");
    EXPECT_EQ(describe(json::Document(json::Value(std::string("\xe4\xb8")))), "string \"\xEF\xBF\xBD\"");
}

TEST(PlainReaders, AcceptTheirValuesAndNameWhatTheyExpected) {
    auto text = from(R"("abc")");
    EXPECT_EQ(read_text(text).value(), "abc");
    EXPECT_EQ(read_i32(from("-2147483648")).value(), INT32_MIN);
    EXPECT_EQ(read_i32(from("2147483647")).value(), INT32_MAX);
    EXPECT_EQ(read_i64(from("-9223372036854775808")).value(), INT64_MIN);
    EXPECT_EQ(read_i64(from("9223372036854775807")).value(), INT64_MAX);
    EXPECT_EQ(read_f64(from("7")).value(), 7.0);
    EXPECT_EQ(read_f64(from("-7")).value(), -7.0);
    EXPECT_EQ(read_f64(from("18446744073709551615")).value(), 18446744073709551615.0);

    // Yields "ok" on success, so a value wrongly accepted shows as a text mismatch instead of an
    // access to a missing error.
    const auto message = [](const auto& r) { return r.has_value() ? std::string("ok") : r.error().message(); };
    auto number = from("5");
    EXPECT_EQ(message(read_text(number)), "invalid type: integer `5`, expected a string");
    auto null = from("null");
    EXPECT_EQ(message(read_text(null)), "invalid type: null, expected a string");
    EXPECT_EQ(message(read_i32(from("2147483648"))), "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(message(read_i32(from("3000000000"))), "invalid value: integer `3000000000`, expected i32");
    EXPECT_EQ(message(read_i32(from("-2147483649"))), "invalid value: integer `-2147483649`, expected i32");
    // 1.0 is refused as a type, not a value: the parser keeps it a Double, and read_integer only
    // takes Unsigned or Signed.
    EXPECT_EQ(message(read_i32(from("1.0"))), "invalid type: floating point `1`, expected i32");
    EXPECT_EQ(message(read_i32(from("3.0"))), "invalid type: floating point `3`, expected i32");
    EXPECT_EQ(message(read_i32(from(R"("1")"))), R"(invalid type: string "1", expected i32)");
    // 9223372036854775808 still fits uint64, so it parses Unsigned and fails the range check as
    // "invalid value".
    EXPECT_EQ(message(read_i64(from("9223372036854775808"))),
              "invalid value: integer `9223372036854775808`, expected i64");
    // One below INT64_MIN fits no integer kind, so the parser yields a Double. The error is
    // therefore "invalid type", showing the rounded shortest form -9223372036854776000.
    EXPECT_EQ(message(read_i64(from("-9223372036854775809"))),
              "invalid type: floating point `-9223372036854776000`, expected i64");
    EXPECT_EQ(message(read_i64(from("true"))), "invalid type: boolean `true`, expected i64");
    EXPECT_EQ(message(read_f64(from(R"("100")"))), R"(invalid type: string "100", expected f64)");
    EXPECT_EQ(message(read_f64(from("null"))), "invalid type: null, expected f64");
    EXPECT_EQ(message(read_f64(from("{}"))), "invalid type: map, expected f64");
}

TEST(ReadingErrors, AreJsonTextErrors) {
    const Error e = missing_field("date");
    const auto* text = e.get_if<TextError>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->source, TextSource::Json);
    EXPECT_EQ(text->text, "missing field `date`");
    // With 4 of 5 elements present, the message reports length 4 and the plural; the next line
    // checks the singular for one field.
    EXPECT_EQ(array_too_short(4, "BatchResult", 5).message(), "invalid length 4, expected struct BatchResult with 5 elements");
    EXPECT_EQ(array_too_short(0, "Wrapper", 1).message(), "invalid length 0, expected struct Wrapper with 1 element");
    EXPECT_EQ(array_too_long(6).message(), "invalid length 6, expected fewer elements in array");
    EXPECT_EQ(duplicate_field("date").message(), "duplicate field `date`");
}

}  // namespace
}  // namespace sdk_core::tavik::models

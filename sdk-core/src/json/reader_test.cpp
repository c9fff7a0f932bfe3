/*
 * Tests `parse` and `parse_prefix`: which of the three kinds a number takes and its exact value,
 * string escapes, repeated and sorted keys, whitespace, rejection of malformed text, error
 * positions, the nesting limit, and where a prefix read stops.
 */
#include "json/reader.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace sdk_core::json {
namespace {

using T = Value::value_t;

// A failed parse records a test failure with the reader's message, then returns a null `Value` so
// the caller can go on.
Value must_parse(std::string_view text) {
    auto v = parse(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message());
    return v ? std::move(*v) : Value();
}

TEST(JsonReader, NumbersKeepTheirThreeKinds) {
    struct Case {
        std::string_view text;
        T kind;
    };
    // 18446744073709551615 is the last unsigned value and -9223372036854775808 the last signed
    // one. One beyond either becomes a double, as do a fraction, an exponent or "-0".
    const Case cases[] = {
        {"0", T::number_unsigned},
        {"5", T::number_unsigned},
        {"18446744073709551615", T::number_unsigned},
        {"-1", T::number_integer},
        {"-9223372036854775808", T::number_integer},
        {"-9223372036854775809", T::number_float},
        {"18446744073709551616", T::number_float},
        {"5.0", T::number_float},
        {"5e0", T::number_float},
        {"1E2", T::number_float},
        {"-0", T::number_float},
        {"-0.0", T::number_float},
        {"0.5", T::number_float},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(must_parse(c.text).type(), c.kind) << c.text;
    }
}

TEST(JsonReader, NumberValuesAreExact) {
    EXPECT_EQ(must_parse("18446744073709551615").get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_EQ(must_parse("-9223372036854775808").get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(must_parse("-42").get<std::int64_t>(), -42);
    const double neg_zero = must_parse("-0").get<double>();
    EXPECT_EQ(neg_zero, 0.0);
    EXPECT_TRUE(std::signbit(neg_zero));
    EXPECT_EQ(must_parse("18446744073709551616").get<double>(), 18446744073709551616.0);
    EXPECT_EQ(must_parse("12.50").get<double>(), 12.5);
    // Underflow to zero is accepted, unlike 1e400, which the malformed cases refuse. The next
    // check shows the sign survives underflow.
    EXPECT_EQ(must_parse("1e-400").get<double>(), 0.0);
    EXPECT_TRUE(std::signbit(must_parse("-1e-400").get<double>()));
    // A long fraction with a very small exponent must still come out as zero.
    EXPECT_EQ(must_parse("0.0000000000000000000000000000000000000000000000000000000000001e-300").get<double>(), 0.0);
}

TEST(JsonReader, ReadsStringsAndTheirEscapes) {
    EXPECT_EQ(must_parse(R"("a\"b\\c\/d\b\f\n\r\t")").get<std::string>(), "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(must_parse(R"("\u00e9\u4e2d\ud83d\ude00")").get<std::string>(), "é中😀");
    EXPECT_EQ(must_parse(R"("\u0000")").get<std::string>(), std::string(1, '\0'));
    EXPECT_EQ(must_parse("\"委託成功\"").get<std::string>(), "委託成功");
}

TEST(JsonReader, ObjectsKeepTheLastValueOfARepeatedKeyAndSortTheirKeys) {
    // Five members but four keys: "b" keeps 3. Byte order puts "Z" before "_x", then "a", then
    // "b".
    const Value v = must_parse(R"({"b":1,"a":2,"b":3,"_x":4,"Z":5})");
    EXPECT_EQ(v.size(), 4U);
    EXPECT_EQ(v["b"].get<int>(), 3);
    std::string order;
    for (const auto& [k, _] : v.items()) order += k + ",";
    EXPECT_EQ(order, "Z,_x,a,b,");
}

TEST(JsonReader, ReadsNestedValuesAndWhitespace) {
    // Space, tab, CR and LF are accepted around every token, including inside empty containers.
    const Value v = must_parse(" \t\r\n{ \"a\" : [ 1 , -2 , 3.5 , true , false , null , { } , [ ] ] } \n");
    ASSERT_TRUE(v.is_object());
    const auto& a = v["a"];
    ASSERT_EQ(a.size(), 8U);
    EXPECT_EQ(a[0].type(), T::number_unsigned);
    EXPECT_EQ(a[1].type(), T::number_integer);
    EXPECT_EQ(a[2].type(), T::number_float);
    EXPECT_TRUE(a[3].get<bool>());
    EXPECT_TRUE(a[5].is_null());
    EXPECT_TRUE(a[6].is_object());
    EXPECT_TRUE(a[7].is_array());
}

TEST(JsonReader, RefusesMalformedText) {
    // Covers truncated values, trailing commas, leading zeros, incomplete numbers, bare words and
    // bad escapes. Also lone or mispaired surrogates, raw control bytes in strings, NaN and
    // Infinity, out-of-range exponents, content after the value, a byte order mark, single quotes,
    // and invalid or truncated UTF-8.
    const std::string_view cases[] = {
        "",          " ",          "{",            "[1,]",         "{\"a\":1,}",     "{\"a\" 1}",    "{1:2}",
        "[1 2]",     "01",         "-",            "1.",           ".5",             "1e",           "1e+",
        "+1",        "tru",        "nul",          "truex",        "\"abc",          "\"\\x\"",      "\"\\u12\"",
        "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"a\nb\"", "\"\x01\"",     "NaN",          "Infinity",
        "1e400",     "-1e400",     "[1] x",        "{} {}",        "\xEF\xBB\xBF{}", "'a'",          "[\"\xC3\"]",
        "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xFF\"", "\"\x80\"",    "\"\xE4\xB8\"",
    };
    for (auto text : cases) {
        const auto v = parse(text);
        EXPECT_FALSE(v.has_value()) << "accepted: " << text;
        if (!v) {
            // Every refusal must be a `TextError` from the Json source with non-empty text.
            const auto* e = v.error().get_if<TextError>();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->source, TextSource::Json);
            EXPECT_FALSE(e->text.empty());
        }
    }
}

TEST(JsonReader, ErrorsNameTheLineAndColumn) {
    const auto v = parse("{\n  \"a\": x}");
    ASSERT_FALSE(v.has_value());
    // The second line is `  "a": x}`. Counting from 1, two spaces, the quoted key, the colon and a
    // space put x at column 8.
    EXPECT_EQ(v.error().message(), "expected value at line 2 column 8");
}

TEST(JsonReader, LimitsTheNestingDepth) {
    // Exactly `max_depth` nested arrays (512) are accepted, and one more level is refused.
    const std::string ok = std::string(max_depth, '[') + std::string(max_depth, ']');
    EXPECT_TRUE(parse(ok).has_value());
    const std::string deep = std::string(max_depth + 1, '[') + std::string(max_depth + 1, ']');
    const auto v = parse(deep);
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().message().find("recursion limit exceeded"), std::string::npos);
    // Far deeper than any stack could take, mixing objects and arrays.
    std::string huge;
    // 200000 repetitions open 400000 levels, never closed. The reader must return an error for
    // this.
    for (int i = 0; i < 200000; ++i) huge += "{\"a\":[";
    EXPECT_FALSE(parse(huge).has_value());
}

TEST(JsonReader, PrefixReadsOneValueAndTellsWhereItEnded) {
    struct Case {
        std::string_view text;
        std::size_t end;
    };
    const Case cases[] = {
        {R"({"a":1}{"b":2})", 7}, {"  {} \n []", 4}, {"12 13", 2}, {"\"x\"rest", 3}, {"[1,[2]]]", 7},
        {"true false", 4},        {"-0.5e1,", 6},
    };
    for (const auto& c : cases) {
        const auto v = parse_prefix(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(v->second, c.end) << c.text;
    }
    const auto two = R"( {"_requestID":"1"} {"x":[1]} trailing)";
    const auto first = parse_prefix(two);
    ASSERT_TRUE(first.has_value());
    // The second read starts where the first ended, so it skips the space before the next object.
    const auto second = parse_prefix(std::string_view(two).substr(first->second));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->first["x"][0].get<int>(), 1);
    // Whitespace alone holds no value, so it is refused.
    EXPECT_FALSE(parse_prefix("   ").has_value());
}

}  // namespace
}  // namespace sdk_core::json

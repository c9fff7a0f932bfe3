#include "json/json.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace sdk_core::json {
namespace {

TEST(JsonWrite, StringsCarryOnlyTheEscapesJsonRequires) {
    const std::pair<std::string, std::string_view> cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x0b\x0e\x1a\x1f", 6), R"("\u0000\u0001\u000b\u000e\u001a\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"a/b", R"("a/b")"},
        {"委託成功 é 😀", "\"委託成功 é 😀\""},
        {"\u2028\u00a0", "\"\u2028\u00a0\""},
        {"", R"("")"},
    };
    for (const auto& [text, written] : cases) EXPECT_EQ(write(Value(text)), written) << written;
}

TEST(JsonWrite, ObjectsAreCompactWithKeysInAscendingByteOrder) {
    Value v = Value::object();
    for (const char* key : {"txse", "é", "_sign", "date1", "Z", "_asyn", "date", "A", "~", "_", "a", "XBFTXORD"}) {
        v[key] = 1;
    }
    v["date"] = "x";
    v["nested"] = Value{{"b", Value::array({1, -2, "c"})}, {"a", nullptr}, {"B", true}};
    EXPECT_EQ(write(v), R"({"A":1,"XBFTXORD":1,"Z":1,"_":1,"_asyn":1,"_sign":1,"a":1,"date":"x","date1":1,)"
                        R"("nested":{"B":true,"a":null,"b":[1,-2,"c"]},"txse":1,"~":1,"é":1})");
}

TEST(JsonWrite, IntegersAreDecimal) {
    EXPECT_EQ(write(Value::array({0, -1, 18446744073709551615ULL, INT64_MIN})),
              "[0,-1,18446744073709551615,-9223372036854775808]");
}

TEST(JsonWrite, WriteToAppendsWhatWriteGives) {
    const Value cases[] = {
        Value::object(),
        Value{{"b", Value::array({1.5, -0.0, 1e300, nullptr})}, {"a", "x\"\n\x01"}, {"c", false}},
        Value(std::string("bad \xff utf-8")),
        Value(std::string(3000, 'x')),
        Value::array(),
    };
    for (const auto& value : cases) {
        std::string out = "prefix";
        write_to(out, value);
        EXPECT_EQ(out, "prefix" + write(value));
    }
}

}  // namespace
}  // namespace sdk_core::json

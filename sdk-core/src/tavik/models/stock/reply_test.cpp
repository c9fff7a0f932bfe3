/*
 * Checks at_pointer against one document. "" returns the root, "/" the empty key, and "/b" finds a
 * JSON null rather than nothing. Out-of-range, leading-zero and "-" indices, a step into a number,
 * missing or case-differing keys, and a pointer without a leading "/" all give null.
 */
#include "tavik/models/stock/reply.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace sdk_core::tavik::models::stock {
namespace {

TEST(ReplyPointer, SelectsByKeyAndIndexOrNothing) {
    auto body = *json::parse(R"({"a":{"a":[10,{"x/y":1,"m~n":2}]},"":3,"b":null})");
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"", body.dump()},
        {"/a/a/0", "10"},
        {"/a/a/1/x~1y", "1"},
        {"/a/a/1/m~0n", "2"},
        {"/", "3"},
        {"/b", "null"},
        {"/a/a/2", std::nullopt},
        {"/a/a/01", std::nullopt},
        {"/a/a/-", std::nullopt},
        {"/a/a/0/x", std::nullopt},
        {"/a/b", std::nullopt},
        {"/A", std::nullopt},
        {"a", std::nullopt},
    };
    for (const auto& [pointer, expected] : cases) {
        const json::Value* found = at_pointer(body, pointer);
        EXPECT_EQ(found != nullptr, expected.has_value()) << pointer;
        if (found != nullptr && expected) {
            EXPECT_EQ(found->dump(), *expected) << pointer;
        }
    }
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock

#include "logging/redact.hpp"

#include <gtest/gtest.h>

namespace sdk_core::logging {
namespace {

TEST(Redact, MembersAtAnyDepthInOneOrTwoValues) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {R"({"_oprn":"A","_requestID":"1"}{"auin":"pw","ptid":"A1"})",
         R"({"_oprn":"A","_requestID":"1"}{"auin":"***","ptid":"A1"})"},
        {R"({"XPSAUTHN":{"auth":"tok\"en","x":1}})", R"({"XPSAUTHN":{"auth":"***","x":1}})"},
        {R"({"auth":12,"token":null})", R"({"auth":"***","token":"***"})"},
        {R"({"auth" : "x" , "b":"auth"})", R"({"auth" : "***" , "b":"auth"})"},
        {R"({"auth":{"token":"t"}})", R"({"auth":{"token":"***"}})"},
        {R"(["auth","token"])", R"(["auth","token"])"},  // values, not keys
        {R"({"token":"unterminated)", R"({"token":"***")"},
        {"not json", "not json"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_members(c.in, {"auin", "auth", "token"}), c.out) << c.in;
}

TEST(Redact, Values) {
    EXPECT_EQ(redact_values(R"(Rec { password: "s3cret", id: "s3cret" })", {"s3cret", ""}),
              R"(Rec { password: "***", id: "***" })");
    EXPECT_EQ(redact_values("abc", {}), "abc");
}

}  // namespace
}  // namespace sdk_core::logging

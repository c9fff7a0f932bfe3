#include "logging/log.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/document.hpp"

namespace sdk_core::logging {
namespace {

int count_calls(int& calls) { return ++calls; }

TEST(LogFacade, CaptureHearsEveryLevelWhileAlive) {
    {
        LogCapture capture;
        EXPECT_TRUE(enabled(Level::Trace));
        SDK_LOG_TRACE("a", "t {}", 1);
        SDK_LOG_ERROR("b", "e {}", 2);
        SDK_LOG_INFO("a", "i {}", 3);
        EXPECT_EQ(capture.messages("a"), (std::vector<std::string>{"t 1", "i 3"}));
        ASSERT_EQ(capture.records().size(), 3U);
        EXPECT_EQ(capture.records()[1].level, Level::Error);
        EXPECT_EQ(capture.records()[1].target, "b");
    }
    // No logger lets Trace through, so with the capture gone its arguments are not even evaluated.
    EXPECT_FALSE(enabled(Level::Trace));
    int calls = 0;
    SDK_LOG_TRACE("a", "{}", count_calls(calls));
    EXPECT_EQ(calls, 0);
}

// A logger that keeps the messages it is given.
class KeepingLogger final : public Logger {
public:
    void log(Level, std::string_view, std::string_view message) noexcept override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

TEST(LogFacade, MaskedRecordsCarryTheMaskedText) {
    const auto doc = json::Document::parse(R"({"b":[1,{"_sign":"s"}],"a":"x"})");
    ASSERT_TRUE(doc);
    const std::string expected = R"(body={"a":"x","b":[1,{"_sign":"***"}]})";
    {
        LogCapture capture;
        SDK_LOG_MASKED(Level::Info, "notify", "body=", *doc);
        EXPECT_EQ(capture.messages("notify"), std::vector<std::string>{expected});
    }
    KeepingLogger logger;  // a logger of its own writes the text at once
    logger.log_masked(Level::Info, "notify", "body=", *doc);
    EXPECT_EQ(logger.messages, std::vector<std::string>{expected});
}

TEST(LogFacade, LevelNames) {
    EXPECT_EQ(level_name(Level::Error), "ERROR");
    EXPECT_EQ(level_name(Level::Warn), "WARN");
    EXPECT_EQ(level_name(Level::Info), "INFO");
    EXPECT_EQ(level_name(Level::Debug), "DEBUG");
    EXPECT_EQ(level_name(Level::Trace), "TRACE");
}

}  // namespace
}  // namespace sdk_core::logging

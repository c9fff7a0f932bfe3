/*
 * Tests setup_logger by making temporary folders current one after another: a file named "log"
 * blocks the first call, the second call installs the logger, and later calls in other folders are
 * refused after their folder is handled. The first test then logs through the macros, flushes, and
 * reads back the first folder's files to check which lines reach the program file and the
 * per-target files, and with what modes. The death test forks a child that installs its own logger
 * and exits, and checks that lines still queued reach the files.
 */
#include "logging/setup.hpp"

#include <stdlib.h>  // mkdtemp
#include <sys/stat.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base64.hpp"
#include "logging/log.hpp"

namespace sdk_core::logging {
namespace {

namespace fs = std::filesystem;

// Everything written to the files of one kind ("program.log.", ...) in a folder, line by line.
std::vector<std::string> lines_of(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> lines;
    if (!fs::is_directory(folder)) return lines;
    for (auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Keeps only names made of the prefix plus exactly eight more characters. For example,
        // "client.log." plus eight characters is 19 characters long; any other file in the folder
        // is skipped.
        if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 8) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

// Program-file lines are checked after base64 decoding, while the per-target files are read as
// plain text; a line that fails to decode becomes the marker, so the failed assertion shows it.
std::string decoded(const std::string& line) {
    auto bytes = base64::decode(line);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<not base64>";
}

fs::path make_temp_dir() {
    // mkdtemp replaces the XXXXXX in place, so `pattern` ends up holding the created name; on
    // failure the empty path is returned and the caller's ASSERT stops the test.
    std::string pattern = (fs::temp_directory_path() / "log-setup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    // Keeps the permission bits along with setuid, setgid and sticky; a failed stat gives 0, so a
    // missing path can never match 0700 or 0600.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The logger is installed once per process; this is the only test here that installs it.
TEST(SetupLogger, InstallsOnceAndTheFirstLoggerStays) {
    // Saved so that the process's directory can be restored once the folders below have been made
    // current.
    const fs::path start = fs::current_path();
    const fs::path first = make_temp_dir();
    const fs::path second = make_temp_dir();
    const fs::path third = make_temp_dir();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(third.empty());
    const mode_t saved_mask = ::umask(0);  // the modes below are the logger's own

    fs::current_path(first);
    // create_private_folder sees no folder, mkdir fails with EEXIST, and the path is still not a
    // folder, so the call must fail and name ./log.
    std::ofstream("log") << "a file in the way";
    auto blocked = setup_logger(2);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_NE(blocked.error().message().find("./log"), std::string::npos) << blocked.error().message();
    // Error is the least verbose level, so its being off shows that the refused call left no
    // logger installed.
    EXPECT_FALSE(enabled(Level::Error));  // nothing installed

    fs::remove("log");
    // Mode 2 maps to Debug, which turns Debug on and leaves Trace off.
    ASSERT_TRUE(setup_logger(2).has_value());
    EXPECT_TRUE(fs::is_directory("log"));
    EXPECT_EQ(mode_of("log"), 0700U);
    EXPECT_TRUE(enabled(Level::Debug));
    EXPECT_FALSE(enabled(Level::Trace));

    fs::current_path(second);
    auto again = setup_logger(2);
    EXPECT_FALSE(again.has_value());
    EXPECT_TRUE(fs::is_directory("log"));  // the folder comes first, then the refusal
    EXPECT_EQ(mode_of("log"), 0700U);

    // A folder the user made is used as it is: its mode is theirs.
    fs::current_path(third);
    fs::create_directory("log");
    ::chmod("log", 0750);
    // Refused because a logger is installed, and the existing folder keeps its 0750 rather than
    // being tightened.
    EXPECT_FALSE(setup_logger(2).has_value());
    EXPECT_EQ(mode_of("log"), 0750U);
    // The process writes from the second folder, but the logger was given an absolute path, so the
    // lines must land under the first folder; second/log stays empty, as checked below.
    fs::current_path(second);

    SDK_LOG_DEBUG("sdk_core::tavik::ws_connector", "frame {}", 7);
    SDK_LOG_INFO("client", "order {}", "sent");
    SDK_LOG_INFO("notify", "notice");
    SDK_LOG_TRACE("client", "hidden");
    // Lines may be queued, so they are written out before the files are read.
    flush();
    fs::current_path(start);
    ::umask(saved_mask);

    const auto program = lines_of(first / "log", "program.log.");
    // Two lines are expected: the Debug and the first Info. Trace is filtered out, and the
    // "notify" line is not in the program file.
    ASSERT_EQ(program.size(), 2U);
    EXPECT_TRUE(decoded(program[0]).ends_with(" DEBUG sdk_core::tavik::ws_connector] frame 7")) << decoded(program[0]);
    EXPECT_TRUE(decoded(program[1]).ends_with(" INFO client] order sent")) << decoded(program[1]);
    const auto client = lines_of(first / "log", "client.log.");
    ASSERT_EQ(client.size(), 1U);
    // A per-target line carries no target name, unlike the program file.
    EXPECT_TRUE(client[0].ends_with(" INFO] order sent")) << client[0];
    const auto notify = lines_of(first / "log", "notify.log.");
    ASSERT_EQ(notify.size(), 1U);
    EXPECT_TRUE(notify[0].ends_with(" INFO] notice")) << notify[0];
    EXPECT_TRUE(fs::is_empty(second / "log"));
    for (const char* prefix : {"program.log.", "client.log.", "notify.log."}) {
        for (const auto& entry : fs::directory_iterator(first / "log")) {
            if (entry.path().filename().string().starts_with(prefix)) {
                // Each log file must be readable and writable by its owner alone.
                EXPECT_EQ(mode_of(entry.path()), 0600U) << prefix;
            }
        }
    }

    std::error_code ec;
    // The error_code overloads keep a cleanup failure from throwing at the end of the test.
    fs::remove_all(first, ec);
    fs::remove_all(second, ec);
    fs::remove_all(third, ec);
}

// Lines still queued when the process exits are written on the way out. The logger lives in a
// forked child of its own, which installs it, logs and exits at once.
TEST(SetupLoggerDeathTest, ExitWritesTheQueuedLines) {
    // gtest runs suites whose names end in DeathTest before the others, so the child is forked
    // before the first test installs a logger in this process.
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path folder = make_temp_dir();
    ASSERT_FALSE(folder.empty());
    // In the child, _Exit(3) skips the exit handlers, so a failed set-up shows as code 3.
    // std::exit runs those handlers, and they must write both queued lines before the parent reads
    // them.
    EXPECT_EXIT(
        {
            fs::current_path(folder);
            if (!setup_logger(2).has_value()) std::_Exit(3);
            SDK_LOG_INFO("client", "last words");
            SDK_LOG_INFO("notify", "last notice");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::pair<const char*, const char*> expected[] = {{"client.log.", " INFO] last words"},
                                                            {"notify.log.", " INFO] last notice"}};
    for (auto [prefix, line_end] : expected) {
        const auto lines = lines_of(folder / "log", prefix);
        // Each target file must hold exactly its one line from the child.
        ASSERT_EQ(lines.size(), 1U) << prefix;
        EXPECT_TRUE(lines[0].ends_with(line_end)) << lines[0];
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace sdk_core::logging

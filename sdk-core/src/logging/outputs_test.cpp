/*
 * Tests for the daily log outputs and the file logger: time stamp text, routing by target, Base64
 * program lines, the switch at local midnight, appending, kept descriptors, lost and cut lines,
 * file modes, refused symbolic links, many threads, batching, Error lines, the writer thread and
 * forked children. Each test gets a fresh temporary folder, a +08:00 zone and a clock read through
 * a shared pointer, so set_time moves the time that every output sees from then on. Files are read
 * back as lines, as raw bytes, or as lines decoded from Base64 for the program log.
 */
#include "logging/outputs.hpp"

#include <fcntl.h>
#include <stdlib.h>  // setenv, unsetenv, mkdtemp
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base64.hpp"
#include "json/document.hpp"

namespace sdk_core::logging {
namespace {

namespace chr = std::chrono;
using TimePoint = chr::system_clock::time_point;

// Builds the UTC time point through sys_days; under the fixture's +08:00 zone, utc(2024, 3, 9, 15,
// 59, 59) is 23:59:59 local on the 9th.
TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return TimePoint(chr::sys_days{chr::year{y} / chr::month{mo} / chr::day{d}}) + chr::hours{h} +
           chr::minutes{mi} + chr::seconds{s};
}

// Sets the process's time zone (a POSIX TZ string) and puts the old one back afterwards.
class ScopedTimeZone {
public:
    // Keeps the old TZ only when one was set; tzset makes the next localtime_r use the new zone.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts the old zone back, or unsets TZ when there was none, so later tests do not inherit this
    // zone.
    ~ScopedTimeZone() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Empty when TZ was unset before, which tells the destructor to unset rather than set.
    std::optional<std::string> old_;
};

// getline drops each '\n'; a missing file gives no lines, since the stream fails at once.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Keeps every byte, trailing newlines included, for tests that check exact file content; a missing
// file gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// A line that fails to decode comes back marked, so a failed comparison shows it instead of hiding
// it.
std::string decode_text(const std::string& line) {
    auto bytes = base64::decode(line);
    if (!bytes) return "<not base64: " + line + ">";
    return {bytes->begin(), bytes->end()};
}

std::vector<std::string> decode_lines(const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (auto& line : read_lines(path)) out.push_back(decode_text(line));
    return out;
}

// A temporary folder, a settable clock and the local zone +08:00.
class LogOutputsTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so afterwards the pattern holds the created folder's
    // path.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "log-outputs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    // Errors are ignored through ec: a folder left behind must not fail the test.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // The lambda holds its own copy of the shared pointer, so every copy of the clock sees each
    // later set_time.
    WallClock clock() {
        return [now = now_] { return *now; };
    }
    void set_time(TimePoint t) { *now_ = t; }

    ScopedTimeZone zone_{"UTC-8"};  // POSIX spelling of +08:00
    std::filesystem::path folder_;
    // Starts at the epoch; tests set the time before the first line they check.
    std::shared_ptr<TimePoint> now_ = std::make_shared<TimePoint>();
};

// Trace of the rule: 500 ms is 500,000,000 ns, divisible by 1,000,000, so 3 digits "500"; 500,100
// µs is 500,100,000 ns, divisible only by 1,000, so 6 digits; 100 ns keeps all 9 digits,
// "000000100".
TEST_F(LogOutputsTest, TimeStampFractionHasTheFewestDigitsThatHoldIt) {
    const TimePoint second = utc(2024, 3, 9, 15, 59, 59);  // 23:59:59 local
    const std::pair<chr::nanoseconds, std::string_view> cases[] = {
        {chr::nanoseconds{0}, "2024-03-09 23:59:59 +08:00"},
        {chr::milliseconds{500}, "2024-03-09 23:59:59.500 +08:00"},
        {chr::milliseconds{1}, "2024-03-09 23:59:59.001 +08:00"},
        {chr::microseconds{123456}, "2024-03-09 23:59:59.123456 +08:00"},
        {chr::microseconds{500100}, "2024-03-09 23:59:59.500100 +08:00"},
        {chr::nanoseconds{100}, "2024-03-09 23:59:59.000000100 +08:00"},
        {chr::nanoseconds{999'999'999}, "2024-03-09 23:59:59.999999999 +08:00"},
    };
    for (auto [fraction, expected] : cases) {
        // The cast brings each fraction to the system clock's tick type before it is added to the
        // second.
        EXPECT_EQ(local_time_stamp(second + chr::duration_cast<chr::system_clock::duration>(fraction)), expected);
    }
}

// POSIX TZ signs are reversed: "EST5" is five hours west, giving -05:00. "XYZ-5:30:15" is east by
// 5:30:15, so 03:04:05 becomes 08:34:20 and the offset takes its seconds; "XYZ+0:30:15" gives
// 02:33:50.
TEST_F(LogOutputsTest, TimeStampShowsTheLocalOffset) {
    const TimePoint t = utc(2024, 1, 2, 3, 4, 5);
    const std::pair<const char*, std::string_view> cases[] = {
        {"UTC0", "2024-01-02 03:04:05 +00:00"},
        {"EST5", "2024-01-01 22:04:05 -05:00"},
        {"IST-5:30", "2024-01-02 08:34:05 +05:30"},
        {"XYZ-5:30:15", "2024-01-02 08:34:20 +05:30:15"},
        {"XYZ+0:30:15", "2024-01-02 02:33:50 -00:30:15"},
    };
    for (auto [tz, expected] : cases) {
        // The inner zone is restored at the end of each iteration, back to the fixture's +08:00.
        ScopedTimeZone zone(tz);
        EXPECT_EQ(local_time_stamp(t), expected) << tz;
    }
}

TEST_F(LogOutputsTest, RoutesRecordsByExactTarget) {
    // 17:02:03 UTC on the 8th is 01:02:03 on the 9th local, so every file is dated 20240309.
    set_time(utc(2024, 3, 8, 17, 2, 3) + chr::milliseconds{250});  // 2024-03-09 01:02:03.250 local
    const std::string stamp = "2024-03-09 01:02:03.250 +08:00";
    auto logger = make_file_logger(folder_, clock());
    // Targets are compared byte for byte: "Client", "client2" and "notify " go to the program log
    // alone.
    logger->log(Level::Debug, "sdk_core::tavik::ws_connector", "[method call] = {}");
    logger->log(Level::Info, "client", "place order 委託");
    logger->log(Level::Info, "notify", "order notice");
    logger->log(Level::Warn, "Client", "upper case");
    logger->log(Level::Error, "client2", "suffixed");
    logger->log(Level::Info, "notify ", "trailing blank");
    // The file logger drops Trace records for every target, so none of these three lines appears.
    logger->log(Level::Trace, "client", "trace client");
    logger->log(Level::Trace, "notify", "trace notify");
    logger->log(Level::Trace, "sdk_core::x", "trace other");
    logger->flush();

    // Program lines are decoded from Base64; "notify" is kept out of this file but "notify " with
    // a blank is not.
    EXPECT_EQ(decode_lines(folder_ / "program.log.20240309"),
              (std::vector<std::string>{
                  "[" + stamp + " DEBUG sdk_core::tavik::ws_connector] [method call] = {}",
                  "[" + stamp + " INFO client] place order 委託",
                  "[" + stamp + " WARN Client] upper case",
                  "[" + stamp + " ERROR client2] suffixed",
                  "[" + stamp + " INFO notify ] trailing blank",
              }));
    EXPECT_EQ(read_lines(folder_ / "client.log.20240309"),
              (std::vector<std::string>{"[" + stamp + " INFO] place order 委託"}));
    EXPECT_EQ(read_lines(folder_ / "notify.log.20240309"),
              (std::vector<std::string>{"[" + stamp + " INFO] order notice"}));
}

TEST_F(LogOutputsTest, MaskedValuesAreWrittenFromAKeptCopyInTheirRecordsOrder) {
    set_time(utc(2024, 3, 8, 17, 2, 3) + chr::milliseconds{250});
    const std::string stamp = "2024-03-09 01:02:03.250 +08:00";
    auto logger = make_file_logger(folder_, clock());
    logger->log(Level::Info, "notify", "first");
    {
        // The caller's document is gone before the writer writes the line.
        auto doc = json::Document::parse(R"({"symb":"2330","auth":"s1","n":[{"token":"s2"}],"p":580.5})");
        ASSERT_TRUE(doc);
        // The record keeps a copy of the document, so the line survives the document's end at the
        // closing brace before the flush.
        logger->log_masked(Level::Info, "notify", "[notify filled] body=", *doc);
        // The node is the first element of "n"; the record keeps the whole document with the
        // node's index and writes only that node.
        logger->log_masked(Level::Debug, "sdk_core::x", "inner=", doc->root().find("n")->element(0));
    }
    logger->log(Level::Info, "notify", "last");
    logger->flush();

    // The masked line keeps its place between "first" and "last"; in the output keys come sorted
    // and "auth" and "token" become "***".
    EXPECT_EQ(read_lines(folder_ / "notify.log.20240309"),
              (std::vector<std::string>{
                  "[" + stamp + " INFO] first",
                  "[" + stamp + R"( INFO] [notify filled] body={"auth":"***","n":[{"token":"***"}],"p":580.5,"symb":"2330"})",
                  "[" + stamp + " INFO] last",
              }));
    // A Debug record of another target reaches the program log only.
    EXPECT_EQ(decode_lines(folder_ / "program.log.20240309"),
              (std::vector<std::string>{"[" + stamp + R"( DEBUG sdk_core::x] inner={"token":"***"})"}));
}

// A DailyLogOutput on its own: write() flushes after each line, so each call reaches the file at
// once.
TEST_F(LogOutputsTest, ProgramLineIsOnePaddedBase64TextPerLine) {
    set_time(utc(2024, 3, 8, 17, 2, 3));
    DailyLogOutput output(OutputKind::Program, folder_, clock());
    // The newline inside the message is encoded with the rest, so the file line itself has no
    // break.
    output.write(Level::Info, "t", "a\nbcd");  // a line break inside the message stays inside the line
    output.write(Level::Info, "t", "x");

    // The first text is 41 bytes, 41 mod 3 = 2, so one '='; the second is 37 bytes, 37 mod 3 = 1,
    // so "==".
    const std::string first = base64::encode(std::string_view("[2024-03-09 01:02:03 +08:00 INFO t] a\nbcd"));
    const std::string second = base64::encode(std::string_view("[2024-03-09 01:02:03 +08:00 INFO t] x"));
    EXPECT_TRUE(first.ends_with("=") && !first.ends_with("=="));
    EXPECT_TRUE(second.ends_with("=="));
    EXPECT_EQ(read_file(folder_ / "program.log.20240309"), first + "\n" + second + "\n");
}

TEST_F(LogOutputsTest, SwitchesFilesAtLocalMidnight) {
    DailyLogOutput output(OutputKind::Client, folder_, clock());
    // The last nanosecond of the 9th local, written with all 9 fraction digits.
    set_time(utc(2024, 3, 9, 15, 59, 59) + chr::nanoseconds{999'999'999});
    output.write(Level::Info, "client", "before");
    // 16:00 UTC is midnight on the 10th local: the date differs, so the 9th's file is closed and
    // the 10th's opened.
    set_time(utc(2024, 3, 9, 16, 0, 0));
    output.write(Level::Info, "client", "after");
    // 23:59:59 local on the 10th: same date, so the same open file takes the line.
    set_time(utc(2024, 3, 10, 15, 59, 59));
    output.write(Level::Info, "client", "late");

    EXPECT_EQ(read_lines(folder_ / "client.log.20240309"),
              (std::vector<std::string>{"[2024-03-09 23:59:59.999999999 +08:00 INFO] before"}));
    EXPECT_EQ(read_lines(folder_ / "client.log.20240310"),
              (std::vector<std::string>{"[2024-03-10 00:00:00 +08:00 INFO] after",
                                        "[2024-03-10 23:59:59 +08:00 INFO] late"}));
}

TEST_F(LogOutputsTest, AppendsToAnExistingFile) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    // The file is opened for appending, so this earlier line stays first.
    std::ofstream(folder_ / "notify.log.20240309") << "earlier\n";
    DailyLogOutput output(OutputKind::Notify, folder_, clock());
    output.write(Level::Info, "notify", "n");
    EXPECT_EQ(read_lines(folder_ / "notify.log.20240309"),
              (std::vector<std::string>{"earlier", "[2024-03-09 12:00:00 +08:00 INFO] n"}));
}

TEST_F(LogOutputsTest, KeepsTheDaysFileOpen) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    DailyLogOutput output(OutputKind::Client, folder_, clock());
    output.write(Level::Info, "client", "one");
    // The output keeps its descriptor, so the renamed file gets the second line and nothing is
    // created under the old name while the date is unchanged.
    std::filesystem::rename(folder_ / "client.log.20240309", folder_ / "moved");
    output.write(Level::Info, "client", "two");

    EXPECT_FALSE(std::filesystem::exists(folder_ / "client.log.20240309"));
    EXPECT_EQ(read_lines(folder_ / "moved").size(), 2U);
}

TEST_F(LogOutputsTest, LostLineIsReportedAndTheNextLineTriesAgain) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    const auto missing = folder_ / "not-yet";
    // The folder does not exist yet, so the open fails and nothing is written.
    DailyLogOutput output(OutputKind::Client, missing, clock());

    ::testing::internal::CaptureStderr();
    // The report names the file; the descriptor stays closed, so the next line tries to open it
    // again.
    output.write(Level::Info, "client", "lost");
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("log line lost"), std::string::npos) << report;
    EXPECT_NE(report.find("client.log.20240309"), std::string::npos) << report;

    std::filesystem::create_directory(missing);
    // Once the folder exists the file is opened; the lost line is not written again.
    output.write(Level::Info, "client", "kept");
    EXPECT_EQ(read_lines(missing / "client.log.20240309"),
              (std::vector<std::string>{"[2024-03-09 12:00:00 +08:00 INFO] kept"}));
}

TEST_F(LogOutputsTest, LineCutByAFullFileDoesNotSpoilTheNextOne) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    DailyLogOutput output(OutputKind::Client, folder_, clock());
    const std::string line = "[2024-03-09 12:00:00 +08:00 INFO] ";
    output.write(Level::Info, "client", "first");

    // The file may grow by 10 more bytes: the second line is cut, as on a full disk.
    ::rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that writing past the limit fails with an error instead of ending the
    // process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::rlimit small = saved;
    // The first line takes line.size() + 6 bytes ("first" and '\n'), so the limit leaves exactly
    // 10 bytes for the second line.
    small.rlim_cur = static_cast<rlim_t>(line.size() + 6 + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();
    // Ten bytes land, the next write fails: the output notes a cut line and closes the file.
    output.write(Level::Info, "client", "second");
    // Reopened for the same date the cut-line mark stays; ending it with '\n' fails at the limit,
    // so "third" is lost too.
    output.write(Level::Info, "client", "third");
    const std::string report = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(report.find("log line lost"), std::string::npos);

    // With the limit restored, '\n' ends the cut line first, so "fourth" starts on a line of its
    // own.
    output.write(Level::Info, "client", "fourth");
    EXPECT_EQ(read_lines(folder_ / "client.log.20240309"),
              (std::vector<std::string>{line + "first", line.substr(0, 10), line + "fourth"}));
}

// Sets the process's file-creation mask and puts the old one back afterwards.
class ScopedUmask {
public:
    // umask returns the previous mask, kept for the destructor.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// The descriptor flags of this process's open descriptors on `path`.
std::vector<int> descriptor_flags(const std::filesystem::path& path) {
    std::vector<int> flags;
    std::error_code ec;
    // Each entry is a symbolic link to the descriptor's file; ec makes an unreadable folder give
    // an empty list.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        // A link that cannot be read gives an empty path and is skipped.
        if (std::filesystem::read_symlink(entry.path(), link_ec) != path) continue;
        const int fd = std::stoi(entry.path().filename().string());
        // F_GETFD returns the descriptor flags, where FD_CLOEXEC shows.
        flags.push_back(::fcntl(fd, F_GETFD));
    }
    return flags;
}

// The program log holds accounts and orders: only the owner may read any of the files, whatever
// the process's file-creation mask, and no descriptor leaks into a child program.
TEST_F(LogOutputsTest, FilesAreTheOwnersAloneAndClosedOnExec) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    // With a mask of 0 nothing is taken from the mode given to open, so 0600 on disk is the mode
    // asked for.
    const ScopedUmask open_mask(0);
    auto logger = make_file_logger(folder_, clock());
    logger->log(Level::Info, "client", "order");
    logger->log(Level::Info, "notify", "notice");
    // The flush opens all three files, and the outputs keep them open for the descriptor checks.
    logger->flush();
    for (const char* name : {"program.log.20240309", "client.log.20240309", "notify.log.20240309"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat((folder_ / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600U);
        const auto flags = descriptor_flags(folder_ / name);
        // Exactly one descriptor per file: the output opens each day's file once.
        ASSERT_EQ(flags.size(), 1U);
        EXPECT_EQ(flags[0] & FD_CLOEXEC, FD_CLOEXEC);
    }
}

// A symbolic link planted where a day's file goes is not followed, whether or not its target
// exists: the line is lost, reported, and the target is neither created nor written.
TEST_F(LogOutputsTest, PlantedSymbolicLinkIsNotFollowed) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    const auto outside = folder_ / "outside";
    std::filesystem::create_directory(outside);
    std::ofstream(outside / "existing") << "theirs\n";
    struct Case {
        OutputKind kind;
        const char* target;
        const char* file;
        const char* link_to;
    };
    const Case cases[] = {
        {OutputKind::Program, "sdk_core::x", "program.log.20240309", "existing"},
        {OutputKind::Client, "client", "client.log.20240309", "existing"},
        {OutputKind::Notify, "notify", "notify.log.20240309", "created-by-nobody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The open refuses to follow the link whether its target exists or not, so the line is
        // lost and reported.
        std::filesystem::create_symlink(outside / c.link_to, folder_ / c.file);
        DailyLogOutput output(c.kind, folder_, clock());
        ::testing::internal::CaptureStderr();
        output.write(Level::Info, c.target, "account 0012345");
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("log line lost"), std::string::npos) << report;
        EXPECT_NE(report.find(c.file), std::string::npos) << report;
        // The link is neither followed nor replaced by a new file.
        EXPECT_TRUE(std::filesystem::is_symlink(folder_ / c.file));
    }
    EXPECT_EQ(read_file(outside / "existing"), "theirs\n");
    EXPECT_FALSE(std::filesystem::exists(outside / "created-by-nobody"));
}

TEST_F(LogOutputsTest, LinesFromManyThreadsStayWhole) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    auto logger = make_file_logger(folder_, clock());
    constexpr int kThreads = 6;
    constexpr int kLines = 200;
    const std::string padding(300, 'p');  // long lines make interleaving visible
    {
        // The jthreads join at the end of this block, so every log call has returned before the
        // flush.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) {
                    logger->log(Level::Info, "client", fmt::format("{}-{} {}", t, i, padding));
                }
            });
        }
    }
    logger->flush();
    const std::string prefix = "[2024-03-09 12:00:00 +08:00 INFO";
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) expected.insert(fmt::format("{}-{} {}", t, i, padding));
    }
    auto program = decode_lines(folder_ / "program.log.20240309");
    auto client = read_lines(folder_ / "client.log.20240309");
    // Equal counts with equal sets show that no line was lost, doubled or merged with another.
    ASSERT_EQ(program.size(), expected.size());
    ASSERT_EQ(client.size(), expected.size());
    std::set<std::string> from_program;
    std::set<std::string> from_client;
    for (auto& line : program) {
        // rfind at position 0 is a starts-with test: a line split by another thread's line would
        // fail it.
        ASSERT_EQ(line.rfind(prefix + " client] ", 0), 0U) << line;
        // 9 is the size of " client] ", after which the message starts.
        from_program.insert(line.substr(prefix.size() + 9));
    }
    for (auto& line : client) {
        ASSERT_EQ(line.rfind(prefix + "] ", 0), 0U) << line;
        // 2 is the size of "] ".
        from_client.insert(line.substr(prefix.size() + 2));
    }
    EXPECT_EQ(from_program, expected);
    EXPECT_EQ(from_client, expected);
}

// The write() calls this process has made so far.
std::optional<long> write_calls() {
    // The file holds "key: value" pairs; the key read by >> keeps its colon. No such file gives
    // nullopt, which the test asserts against.
    std::ifstream in("/proc/self/io");
    for (std::string key; in >> key;) {
        long value = 0;
        if (!(in >> value)) break;
        if (key == "syscw:") return value;
    }
    return std::nullopt;
}

// Many lines go out in few writes, each file's lines whole and in the order they were logged.
TEST_F(LogOutputsTest, LinesAreWrittenInBatches) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    auto logger = make_file_logger(folder_, clock());
    constexpr int kLines = 1000;
    const auto before = write_calls();
    ASSERT_TRUE(before.has_value());
    // Lines queue without writing; the writer gathers them into batches of up to 256 KiB or 100
    // ms.
    for (int i = 0; i < kLines; ++i) logger->log(Level::Info, "client", fmt::format("line {}", i));
    logger->flush();
    const auto after = write_calls();
    ASSERT_TRUE(after.has_value());
    // Two files take each line; a batch is written at least every 100 ms, so only a very slow
    // run makes more than a few writes.
    EXPECT_LE(*after - *before, 2 * kLines / 10);

    const auto client = read_lines(folder_ / "client.log.20240309");
    const auto program = decode_lines(folder_ / "program.log.20240309");
    ASSERT_EQ(client.size(), static_cast<std::size_t>(kLines));
    ASSERT_EQ(program.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        // One queue written in its own order keeps each file's lines in the order they were
        // logged.
        EXPECT_EQ(client[static_cast<std::size_t>(i)], fmt::format("[2024-03-09 12:00:00 +08:00 INFO] line {}", i));
        EXPECT_EQ(program[static_cast<std::size_t>(i)],
                  fmt::format("[2024-03-09 12:00:00 +08:00 INFO client] line {}", i));
    }
}

// An Error line is in its file when the call that logs it returns, and so is every line
// logged before it.
TEST_F(LogOutputsTest, ErrorLineIsWrittenBeforeTheCallReturns) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    auto logger = make_file_logger(folder_, clock());
    logger->log(Level::Info, "client", "before");
    logger->log(Level::Info, "notify", "notice");
    // An Error flushes in the caller's thread, and the flush takes the whole queue, so "before"
    // and "notice" are written with it.
    logger->log(Level::Error, "client", "failed");
    EXPECT_EQ(read_lines(folder_ / "client.log.20240309"),
              (std::vector<std::string>{"[2024-03-09 12:00:00 +08:00 INFO] before",
                                        "[2024-03-09 12:00:00 +08:00 ERROR] failed"}));
    EXPECT_EQ(read_lines(folder_ / "notify.log.20240309"),
              (std::vector<std::string>{"[2024-03-09 12:00:00 +08:00 INFO] notice"}));
    // Two client lines; the notify line stays out of the program log.
    EXPECT_EQ(decode_lines(folder_ / "program.log.20240309").size(), 2U);
}

// Without a flush or an Error, a line still reaches its file shortly (within 100 ms; the wait
// here is only a guard against a hang).
TEST_F(LogOutputsTest, QueuedLineIsWrittenWithoutAFlush) {
    set_time(utc(2024, 3, 9, 4, 0, 0));
    auto logger = make_file_logger(folder_, clock());
    // The queue was empty, so this wakes the writer, which writes the line after at most 100 ms.
    logger->log(Level::Info, "notify", "soon");
    const auto path = folder_ / "notify.log.20240309";
    const auto deadline = chr::steady_clock::now() + chr::seconds(20);
    // Polls the file every 5 ms until the line appears or the guard deadline passes.
    while (read_lines(path).empty() && chr::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(chr::milliseconds(5));
    }
    EXPECT_EQ(read_lines(path), (std::vector<std::string>{"[2024-03-09 12:00:00 +08:00 INFO] soon"}));
}

// One batch that spans local midnight goes to two files, and lines of many seconds each carry
// their own second.
TEST_F(LogOutputsTest, BatchAcrossMidnightSplitsByDay) {
    // No line is logged while the clock is at the epoch, and files open only with their first
    // line, so no 1970 file appears.
    auto logger = make_file_logger(folder_, clock());
    set_time(utc(2024, 3, 9, 15, 59, 58) + chr::milliseconds(10));
    logger->log(Level::Info, "notify", "a");
    set_time(utc(2024, 3, 9, 15, 59, 59) + chr::microseconds(20));
    logger->log(Level::Info, "notify", "b");
    set_time(utc(2024, 3, 9, 16, 0, 0));
    // All three are written by one flush; "c" carries the next date, so the 9th's lines are
    // written before "c" is formatted.
    logger->log(Level::Info, "notify", "c");
    logger->flush();
    // 10 ms shows as ".010" and 20 µs as ".000020": the fewest of 3, 6 or 9 digits.
    EXPECT_EQ(read_lines(folder_ / "notify.log.20240309"),
              (std::vector<std::string>{"[2024-03-09 23:59:58.010 +08:00 INFO] a",
                                        "[2024-03-09 23:59:59.000020 +08:00 INFO] b"}));
    EXPECT_EQ(read_lines(folder_ / "notify.log.20240310"),
              (std::vector<std::string>{"[2024-03-10 00:00:00 +08:00 INFO] c"}));
}

// A child forked while the logger runs has no writer thread: it writes its own lines, so what it
// logged is in the file even when it ends without exit handlers, as forked workers do.
TEST_F(LogOutputsTest, ForkedChildWritesItsOwnLines) {
    // The fast style forks without running the program again, so the child works on its copy of
    // this logger.
    GTEST_FLAG_SET(death_test_style, "fast");
    set_time(utc(2024, 3, 9, 4, 0, 0));
    auto logger = make_file_logger(folder_, clock());
    logger->log(Level::Info, "notify", "parent");
    // At the fork the child's copy of the queue is emptied and the child marked, so its own line
    // is written in the log call itself; _Exit then skips every destructor and exit handler.
    EXPECT_EXIT(
        {
            logger->log(Level::Info, "notify", "child");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent's line is written by its writer thread or by this flush.
    logger->flush();
    auto lines = read_lines(folder_ / "notify.log.20240309");
    std::sort(lines.begin(), lines.end());  // the two processes write in either order, each line once
    EXPECT_EQ(lines, (std::vector<std::string>{"[2024-03-09 12:00:00 +08:00 INFO] child",
                                               "[2024-03-09 12:00:00 +08:00 INFO] parent"}));
}

}  // namespace
}  // namespace sdk_core::logging

#include "logging/outputs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "base64.hpp"

namespace sdk_core::logging {
namespace {

namespace chr = std::chrono;

struct LocalTime {
    std::tm tm{};
    long nanoseconds = 0;  // within the second
};

LocalTime to_local(chr::system_clock::time_point time) {
    const auto seconds = chr::floor<chr::seconds>(time);
    LocalTime out;
    out.nanoseconds = static_cast<long>(chr::duration_cast<chr::nanoseconds>(time - seconds).count());
    const std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
    if (::localtime_r(&t, &out.tm) == nullptr) out.tm = std::tm{};
    return out;
}

std::string format_time_stamp(const LocalTime& lt) {
    const std::tm& tm = lt.tm;
    std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const long ns = lt.nanoseconds;  // no fraction at all on a whole second
    if (ns != 0 && ns % 1'000'000 == 0) {
        fmt::format_to(std::back_inserter(out), ".{:03}", ns / 1'000'000);
    } else if (ns != 0 && ns % 1'000 == 0) {
        fmt::format_to(std::back_inserter(out), ".{:06}", ns / 1'000);
    } else if (ns != 0) {
        fmt::format_to(std::back_inserter(out), ".{:09}", ns);
    }
    const long offset = tm.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    fmt::format_to(std::back_inserter(out), " {}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                   magnitude / 60 % 60);
    if (magnitude % 60 != 0) fmt::format_to(std::back_inserter(out), ":{:02}", magnitude % 60);
    return out;
}

// The local calendar date as yyyymmdd, which is also its "%Y%m%d" text.
int date_number(const std::tm& tm) { return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday; }

std::string_view file_prefix(OutputKind kind) {
    switch (kind) {
        case OutputKind::Program: return "program.log.";
        case OutputKind::Client: return "client.log.";
        case OutputKind::Notify: return "notify.log.";
    }
    return "program.log.";
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Trace: return spdlog::level::trace;
        case Level::Off: break;
    }
    return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err: return Level::Error;
        case spdlog::level::warn: return Level::Warn;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::debug: return Level::Debug;
        case spdlog::level::trace: return Level::Trace;
        default: break;
    }
    return Level::Off;
}

std::string_view view(spdlog::string_view_t text) { return {text.data(), text.size()}; }

void report(std::string_view what) noexcept {
    try {
        const std::string text = fmt::format("log line lost: {}\n", what);
        std::fwrite(text.data(), 1, text.size(), stderr);
    } catch (...) {
    }
}

}  // namespace

std::string local_time_stamp(chr::system_clock::time_point time) { return format_time_stamp(to_local(time)); }

std::string program_log_format(std::string_view time_stamp, Level level, std::string_view target,
                               std::string_view message) {
    std::string text;
    text.reserve(time_stamp.size() + target.size() + message.size() + 12);
    text += '[';
    text += time_stamp;
    text += ' ';
    text += level_name(level);
    text += ' ';
    text += target;
    text += "] ";
    text += message;
    return base64::encode(text);
}

std::string plain_log_format(std::string_view time_stamp, Level level, std::string_view message) {
    std::string text;
    text.reserve(time_stamp.size() + message.size() + 10);
    text += '[';
    text += time_stamp;
    text += ' ';
    text += level_name(level);
    text += "] ";
    text += message;
    return text;
}

// The record travels to the sink as an spdlog message whose logger name is the record's target;
// the sink formats its own line and owns the open file, both under the base sink's lock.
class DailyLogOutput::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    Sink(OutputKind kind, std::filesystem::path folder, WallClock clock)
        : kind_(kind), folder_(std::move(folder)), clock_(std::move(clock)) {}
    ~Sink() override { close_file(); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    Sink(Sink&&) = delete;
    Sink& operator=(Sink&&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        try {
            const LocalTime now = to_local(clock_());
            const std::string stamp = format_time_stamp(now);
            const Level level = from_spdlog(msg.level);
            std::string line = kind_ == OutputKind::Program
                                   ? program_log_format(stamp, level, view(msg.logger_name), view(msg.payload))
                                   : plain_log_format(stamp, level, view(msg.payload));
            line += '\n';
            append(date_number(now.tm), line);
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("unknown failure");
        }
    }
    void flush_() override {}  // every line is written straight through

private:
    void append(int date, std::string_view line) {
        if (fd_ >= 0 && date != date_) close_file();
        if (fd_ < 0) {
            const std::filesystem::path path = folder_ / fmt::format("{}{:08}", file_prefix(kind_), date);
            // The program log holds accounts and orders: the owner's alone, and a symbolic
            // link planted in the file's place is refused rather than followed.
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                const int error = errno;
                report(fmt::format("cannot open {}: {}", path.string(), std::generic_category().message(error)));
                return;
            }
            fd_ = fd;
            if (date != date_) cut_line_ = false;
            date_ = date;
        }
        if (cut_line_ && !write_all("\n")) return;  // end the cut line so this one starts afresh
        cut_line_ = false;
        write_all(line);
    }

    // On failure the rest of the text is lost, the file is closed for the next line to reopen, and
    // cut_line_ tells whether a part of the text already reached the file.
    bool write_all(std::string_view text) {
        const std::size_t size = text.size();
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                report(fmt::format("cannot write {}{:08}: {}", file_prefix(kind_), date_,
                                   std::generic_category().message(error)));
                cut_line_ = cut_line_ || text.size() < size;
                ::close(fd_);
                fd_ = -1;
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void close_file() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    OutputKind kind_;
    std::filesystem::path folder_;
    WallClock clock_;
    int fd_ = -1;
    int date_ = 0;           // yyyymmdd of the open file, or of the last one
    bool cut_line_ = false;  // a failed write left part of a line in that file
};

DailyLogOutput::DailyLogOutput(OutputKind kind, std::filesystem::path folder, WallClock clock)
    : kind_(kind), sink_(std::make_unique<Sink>(kind, std::move(folder), std::move(clock))) {}
DailyLogOutput::~DailyLogOutput() = default;

bool DailyLogOutput::takes(std::string_view target) const noexcept {
    switch (kind_) {
        case OutputKind::Program: return target != "notify";
        case OutputKind::Client: return target == "client";
        case OutputKind::Notify: return target == "notify";
    }
    return false;
}

void DailyLogOutput::write(Level level, std::string_view target, std::string_view message) noexcept {
    if (!takes(target)) return;
    try {
        const spdlog::details::log_msg msg(spdlog::log_clock::time_point{}, spdlog::source_loc{},
                                           spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                           spdlog::string_view_t(message.data(), message.size()));
        sink_->log(msg);
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown failure");
    }
}

namespace {

class FileLogger final : public Logger {
public:
    FileLogger(const std::filesystem::path& folder, const WallClock& clock)
        : outputs_{DailyLogOutput(OutputKind::Program, folder, clock),
                   DailyLogOutput(OutputKind::Client, folder, clock),
                   DailyLogOutput(OutputKind::Notify, folder, clock)} {}

    void log(Level level, std::string_view target, std::string_view message) noexcept override {
        if (level == Level::Trace || level == Level::Off) return;
        for (auto& output : outputs_) output.write(level, target, message);
    }

private:
    std::array<DailyLogOutput, 3> outputs_;  // program, client, notify: the order lines are written in
};

}  // namespace

std::unique_ptr<Logger> make_file_logger(std::filesystem::path folder, WallClock clock) {
    return std::make_unique<FileLogger>(folder, clock);
}

}  // namespace sdk_core::logging

// The three daily log files and their line formats. Each output keeps its file open, switches
// to a new file when the local date changes and writes whole lines, many at a time, under its
// own lock. A line that cannot be written is lost and reported on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logging/log.hpp"

namespace sdk_core::logging {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "2024-03-09 23:59:59.500 +08:00" style, in the local time zone: the fraction is empty on a whole
// second, else 3, 6 or 9 digits, the fewest that hold it; the offset shows seconds only when it has some.
[[nodiscard]] std::string local_time_stamp(std::chrono::system_clock::time_point time);

// "[" time " " LEVEL " " target "] " message, as one padded Base64 text.
[[nodiscard]] std::string program_log_format(std::string_view time_stamp, Level level, std::string_view target,
                                             std::string_view message);
// "[" time " " LEVEL "] " message.
[[nodiscard]] std::string plain_log_format(std::string_view time_stamp, Level level, std::string_view message);

enum class OutputKind : std::uint8_t {
    Program,  // "program.log.<date>": every target but "notify", program_log_format
    Client,   // "client.log.<date>": target "client", plain_log_format
    Notify,   // "notify.log.<date>": target "notify", plain_log_format
};

// One daily log file output in `folder`; `clock` gives the time of each line and so its file.
class DailyLogOutput {
public:
    DailyLogOutput(OutputKind kind, std::filesystem::path folder, WallClock clock);
    ~DailyLogOutput();
    DailyLogOutput(const DailyLogOutput&) = delete;
    DailyLogOutput& operator=(const DailyLogOutput&) = delete;

    // Whether records of this target belong to this output (compared byte for byte).
    [[nodiscard]] bool takes(std::string_view target) const noexcept;
    // Appends the record's line to today's file when the output takes its target.
    void write(Level level, std::string_view target, std::string_view message) noexcept;
    // Formats the record's line, of the time given, into the output's batch when it takes its
    // target; flush writes the batch to the day's file with one write() per file.
    void add(std::chrono::system_clock::time_point time, Level level, std::string_view target,
             std::string_view message) noexcept;
    void flush() noexcept;

private:
    class Sink;
    OutputKind kind_;
    std::unique_ptr<Sink> sink_;
};

// The logger that writes to the program, client and notify files in `folder`; Trace records are
// dropped. Files are opened with their first line. Records are stamped when logged and written by
// a thread of the logger in batches: within 100 ms, at once for an Error record, and at flush().
[[nodiscard]] std::unique_ptr<Logger> make_file_logger(std::filesystem::path folder, WallClock clock);

}  // namespace sdk_core::logging

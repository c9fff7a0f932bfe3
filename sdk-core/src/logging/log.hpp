// The process-wide logging facility: every record has a level, a target and a message.
// A disabled level costs one atomic load and a comparison; the message is not built.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace sdk_core::json {
class Node;
}  // namespace sdk_core::json

namespace sdk_core::logging {

enum class Level : std::uint8_t { Off = 0, Error, Warn, Info, Debug, Trace };

[[nodiscard]] std::string_view level_name(Level level) noexcept;  // "ERROR", "WARN", ...

// What an installed logger does with a record that passed the level test.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void log(Level level, std::string_view target, std::string_view message) noexcept = 0;
    // A record whose message is `prefix` followed by the masked text of `value` (as `masked` writes
    // it). By default written out here and logged; a logger may keep a copy of the value's
    // document and write the text where it formats its lines.
    virtual void log_masked(Level level, std::string_view target, std::string_view prefix, json::Node value) noexcept;
    // Writes out whatever the logger still holds.
    virtual void flush() noexcept {}
};

// Installs the process's logger once; false when one is already installed (it stays) or none is given.
bool install(std::unique_ptr<Logger> logger, Level max_level);

namespace detail {
// The least severe level anything listens to: the installed logger's maximum, or Trace while a
// capture is alive.
inline std::atomic<Level> g_threshold{Level::Off};
}  // namespace detail

[[nodiscard]] inline bool enabled(Level level) noexcept {
    return level <= detail::g_threshold.load(std::memory_order_relaxed);
}
void write(Level level, std::string_view target, std::string_view message) noexcept;
// Writes the record `prefix` + the masked text of `value` (see Logger::log_masked).
void write_masked(Level level, std::string_view target, std::string_view prefix, json::Node value) noexcept;

namespace detail {
// Formats the message in a buffer on the stack (on the heap only for a long one) and writes it.
template <class... Args>
void write_formatted(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    fmt::basic_memory_buffer<char, 2048> line;
    fmt::format_to(fmt::appender(line), format, std::forward<Args>(args)...);
    write(level, target, std::string_view(line.data(), line.size()));
}
}  // namespace detail
// Writes out what the installed logger holds (at logout, release and exit).
void flush() noexcept;

// Test aid: while alive, receives every record at any level, beside the installed logger.
class LogCapture {
public:
    struct Record {
        Level level;
        std::string target;
        std::string message;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<Record> records() const;
    [[nodiscard]] std::vector<std::string> messages(std::string_view target) const;
};

}  // namespace sdk_core::logging

// Logs a formatted message; the arguments are evaluated only when the level is on.
#define SDK_LOG(level, target, ...)                                                         \
    do {                                                                                    \
        if (::sdk_core::logging::enabled(level)) {                                          \
            try {                                                                           \
                ::sdk_core::logging::detail::write_formatted(level, target, __VA_ARGS__);   \
            } catch (...) {                                                                 \
            }                                                                               \
        }                                                                                   \
    } while (0)

// Logs `prefix` followed by the masked text of a document's node; the text may be written by the
// logger, off the caller's path.
#define SDK_LOG_MASKED(level, target, prefix, node)                                         \
    do {                                                                                    \
        if (::sdk_core::logging::enabled(level)) {                                          \
            ::sdk_core::logging::write_masked(level, target, prefix, node);                 \
        }                                                                                   \
    } while (0)

#define SDK_LOG_ERROR(target, ...) SDK_LOG(::sdk_core::logging::Level::Error, target, __VA_ARGS__)
#define SDK_LOG_WARN(target, ...) SDK_LOG(::sdk_core::logging::Level::Warn, target, __VA_ARGS__)
#define SDK_LOG_INFO(target, ...) SDK_LOG(::sdk_core::logging::Level::Info, target, __VA_ARGS__)
#define SDK_LOG_DEBUG(target, ...) SDK_LOG(::sdk_core::logging::Level::Debug, target, __VA_ARGS__)
#define SDK_LOG_TRACE(target, ...) SDK_LOG(::sdk_core::logging::Level::Trace, target, __VA_ARGS__)

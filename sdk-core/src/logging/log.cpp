/*
 * Holds the process's single installed logger and a test capture of records behind global atomics.
 * `install` stores the logger under the registry lock and records its maximum level. It then sets
 * `detail::g_threshold`, which `enabled` checks, to that maximum, or to Trace while any
 * `LogCapture` is alive. `write` and `write_masked` first copy the record into the capture list
 * when one is alive, then hand it to the logger only if its level is within the installed maximum.
 */
#include "logging/log.hpp"

#include <cstdlib>
#include <mutex>

#include "json/document.hpp"
#include "logging/redact.hpp"

namespace sdk_core::logging {
namespace {

std::atomic<Level> g_max_level{Level::Off};
std::atomic<Logger*> g_logger{nullptr};  // set once, never removed
// The number of live `LogCapture` objects. Any nonzero count turns capturing on.
std::atomic<int> g_captures{0};

struct Registry {
    std::mutex mutex;  // guards installing and the captured records
    std::unique_ptr<Logger> logger;
    std::vector<LogCapture::Record> captured;
};

Registry& registry() {
    static auto* r = new Registry();  // never destroyed: threads may log during exit
    return *r;
}

// Called with the registry lock held.
void update_threshold() {
    // With Info installed and one capture alive, the threshold is Trace. When the capture ends, it
    // falls back to Info.
    const Level level = g_captures.load(std::memory_order_relaxed) > 0
                            ? Level::Trace
                            : g_max_level.load(std::memory_order_relaxed);
    detail::g_threshold.store(level, std::memory_order_relaxed);
}

void capture(Level level, std::string_view target, std::string_view message) noexcept {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Checked again under the lock, because the caller read the count without it and a capture may
    // have ended since.
    if (g_captures.load(std::memory_order_relaxed) > 0) {
        try {
            // These functions are noexcept, so a record that cannot be stored is dropped.
            r.captured.push_back({level, std::string(target), std::string(message)});
        } catch (...) {
        }
    }
}

}  // namespace

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

bool install(std::unique_ptr<Logger> logger, Level max_level) {
    if (!logger) return false;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.logger) return false;
    r.logger = std::move(logger);
    g_max_level.store(max_level, std::memory_order_relaxed);
    // The release store pairs with the acquire loads in `write` and `flush`, so a thread that sees
    // the pointer sees the logger fully built.
    g_logger.store(r.logger.get(), std::memory_order_release);
    update_threshold();
    std::atexit([] { flush(); });  // the logger lives on; its last lines go out before the process ends
    return true;
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    if (g_captures.load(std::memory_order_relaxed) > 0) capture(level, target, message);
    // A captured record still reaches the logger only at the installed maximum or below. Capturing
    // widens the threshold without widening what the logger gets.
    if (level == Level::Off || level > g_max_level.load(std::memory_order_relaxed)) return;
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->log(level, target, message);
}

void Logger::log_masked(Level level, std::string_view target, std::string_view prefix, json::Node value) noexcept {
    try {
        std::string message(prefix);
        append_masked(message, value);
        log(level, target, message);
    } catch (...) {
    }
}

void write_masked(Level level, std::string_view target, std::string_view prefix, json::Node value) noexcept {
    // The masked text is built here only for a capture. Otherwise the logger builds it in
    // `log_masked`.
    if (g_captures.load(std::memory_order_relaxed) > 0) {
        try {
            std::string message(prefix);
            append_masked(message, value);
            capture(level, target, message);
        } catch (...) {
        }
    }
    if (level == Level::Off || level > g_max_level.load(std::memory_order_relaxed)) return;
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->log_masked(level, target, prefix, value);
}

void flush() noexcept {
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->flush();
}

LogCapture::LogCapture() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The first capture clears old records. Captures alive at the same time share one list.
    if (g_captures.fetch_add(1) == 0) r.captured.clear();
    update_threshold();
}

LogCapture::~LogCapture() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    g_captures.fetch_sub(1);
    update_threshold();
}

std::vector<LogCapture::Record> LogCapture::records() const {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Returns a copy, so the caller reads the records without holding the lock.
    return r.captured;
}

std::vector<std::string> LogCapture::messages(std::string_view target) const {
    std::vector<std::string> out;
    for (auto& rec : records()) {
        if (rec.target == target) out.push_back(rec.message);
    }
    return out;
}

}  // namespace sdk_core::logging

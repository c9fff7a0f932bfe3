#include "logging/log.hpp"

#include <atomic>
#include <mutex>

namespace sdk_core::logging {
namespace {

std::atomic<Level> g_max_level{Level::Off};
std::atomic<int> g_captures{0};

struct Registry {
    std::mutex mutex;
    std::unique_ptr<Logger> logger;
    std::vector<LogCapture::Record> captured;
};

Registry& registry() {
    static auto* r = new Registry();  // never destroyed: threads may log during exit
    return *r;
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
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.logger) return false;
    r.logger = std::move(logger);
    g_max_level.store(max_level, std::memory_order_release);
    return true;
}

bool enabled(Level level) noexcept {
    return level <= g_max_level.load(std::memory_order_relaxed) || g_captures.load(std::memory_order_relaxed) > 0;
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    auto& r = registry();
    Logger* logger = nullptr;
    {
        std::lock_guard lock(r.mutex);
        if (g_captures.load(std::memory_order_relaxed) > 0) {
            try {
                r.captured.push_back({level, std::string(target), std::string(message)});
            } catch (...) {
            }
        }
        logger = r.logger.get();  // installed once, never removed
    }
    if (logger != nullptr && level <= g_max_level.load(std::memory_order_relaxed)) {
        logger->log(level, target, message);
    }
}

LogCapture::LogCapture() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (g_captures.fetch_add(1) == 0) r.captured.clear();
}

LogCapture::~LogCapture() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    g_captures.fetch_sub(1);
}

std::vector<LogCapture::Record> LogCapture::records() const {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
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

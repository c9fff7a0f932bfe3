// A UTC instant wide enough for any certificate date (up to the year 9999).
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace sdk_core::cert {

struct Instant {
    std::int64_t seconds = 0;        // since 1970-01-01T00:00:00Z
    std::uint32_t nanoseconds = 0;   // 0 to 999999999

    friend auto operator<=>(const Instant&, const Instant&) = default;

    static Instant from(std::chrono::system_clock::time_point t) {
        const auto since = t.time_since_epoch();
        const auto whole = std::chrono::floor<std::chrono::seconds>(since);
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
        return {whole.count(), static_cast<std::uint32_t>(nanos.count())};
    }
    [[nodiscard]] std::chrono::sys_seconds whole_seconds() const {
        return std::chrono::sys_seconds{std::chrono::seconds{seconds}};
    }
};

}  // namespace sdk_core::cert

// The order and fill queries, and the elapsed-time text of their log lines.
#pragma once

#include <chrono>
#include <string>

namespace sdk_core::tavik::tavik_sdk::stock {

// A duration as the query log lines write it: in the largest of s, ms, µs and ns in which it is
// at least 1, with up to nine fractional digits and no trailing zeros ("1.5s", "250µs", "0ns").
[[nodiscard]] std::string elapsed_text(std::chrono::nanoseconds elapsed);

// The elapsed-time text of the time since `start` on the monotonic clock.
[[nodiscard]] std::string elapsed_since(std::chrono::steady_clock::time_point start);

inline constexpr const char* kOrderResultTarget = "sdk_core::tavik::tavik_sdk::stock::order_result";

}  // namespace sdk_core::tavik::tavik_sdk::stock

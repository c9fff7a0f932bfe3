// The order and fill queries, and the elapsed-time text of their log lines.
// (The queries themselves are methods of the SDK object.)
#pragma once

#include <chrono>
#include <string>

#include "text/elapsed.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

// The elapsed-time text of the time since `start` on the monotonic clock.
[[nodiscard]] std::string elapsed_since(std::chrono::steady_clock::time_point start);

inline constexpr const char* kOrderResultTarget = "sdk_core::tavik::tavik_sdk::stock::order_result";

}  // namespace sdk_core::tavik::tavik_sdk::stock

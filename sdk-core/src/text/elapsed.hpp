// The text of an elapsed time in log lines: the largest of s, ms, µs and ns of which there is
// at least one whole unit, with the remainder below it as decimals, trailing zeros removed.
// 12345678 ns gives "12.345678ms"; exactly two seconds "2s".
#pragma once

#include <chrono>
#include <string>

namespace sdk_core::text {

// A negative duration is written as "0ns".
[[nodiscard]] std::string elapsed_text(std::chrono::nanoseconds elapsed);

}  // namespace sdk_core::text

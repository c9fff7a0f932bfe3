/*
 * Formats a duration by trying units from seconds down and using the first with at least one whole
 * unit, falling back to ns.
 */
#include "text/elapsed.hpp"

#include <cstdint>

namespace sdk_core::text {

namespace {

struct Unit {
    std::int64_t nanoseconds;
    int digits;  // decimals of the remainder below the unit
    const char* name;
};

constexpr Unit units[] = {
    {1'000'000'000, 9, "s"},
    {1'000'000, 6, "ms"},
    {1'000, 3, "\u00b5s"},
};

}  // namespace

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const std::int64_t ns = elapsed.count() < 0 ? 0 : static_cast<std::int64_t>(elapsed.count());
    for (const Unit& unit : units) {
        if (ns < unit.nanoseconds) continue;
        std::string out = std::to_string(ns / unit.nanoseconds);
        if (const std::int64_t rest = ns % unit.nanoseconds; rest != 0) {
            std::string decimals = std::to_string(rest);
            // rest is below the unit, so it has at most unit.digits digits. Padding then trimming
            // turns 1'000'100 ns into 1 and "000100", then "0001", giving "1.0001ms".
            decimals.insert(0, static_cast<std::size_t>(unit.digits) - decimals.size(), '0');
            decimals.erase(decimals.find_last_not_of('0') + 1);
            out += '.';
            out += decimals;
        }
        return out + unit.name;
    }
    return std::to_string(ns) + "ns";
}

}  // namespace sdk_core::text

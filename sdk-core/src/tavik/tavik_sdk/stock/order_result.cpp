#include "tavik/tavik_sdk/stock/order_result.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace sdk_core::tavik::tavik_sdk::stock {

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    struct Unit {
        std::uint64_t nanos;
        int digits;  // fractional digits of one unit in nanoseconds
        std::string_view suffix;
    };
    static constexpr std::array<Unit, 4> units{{{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}}};
    std::string out;
    auto count = elapsed.count();
    if (count < 0) {
        out.push_back('-');
        count = -count;
    }
    const auto n = static_cast<std::uint64_t>(count);
    for (const auto& unit : units) {
        if (n < unit.nanos && unit.nanos != 1) continue;
        out.append(std::to_string(n / unit.nanos));
        auto fraction = std::to_string(n % unit.nanos);
        if (n % unit.nanos != 0) {
            fraction.insert(0, static_cast<std::size_t>(unit.digits) - fraction.size(), '0');
            fraction.erase(fraction.find_last_not_of('0') + 1);
            out.append(".").append(fraction);
        }
        out.append(unit.suffix);
        break;
    }
    return out;
}

}  // namespace sdk_core::tavik::tavik_sdk::stock

// WebSocket frames as a gateway writes them, for tests that play the gateway's side by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sdk_core::testing {

// One unmasked frame: `first_byte` (FIN and the opcode), the length, the payload.
inline std::string server_frame(unsigned first_byte, std::string_view payload) {
    std::string out(1, static_cast<char>(first_byte));
    const std::uint64_t n = payload.size();
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        for (int shift = 8; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    return out.append(payload);
}

}  // namespace sdk_core::testing

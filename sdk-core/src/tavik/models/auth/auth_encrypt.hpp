// The request that begins the exchange of the login for a realtime market-data token.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.hpp"
#include "text/debug_text.hpp"

namespace sdk_core::tavik::models::auth {

struct AuthEncrypt {
    std::string code = "VORLA";  // `auau`
    std::int32_t is_json = 1;    // `_json`

    void write(json::Value& params) const {
        params["_json"] = is_json;
        params["auau"] = code;
    }
    [[nodiscard]] std::string debug_text() const {
        std::string out = "AuthEncrypt { code: \"";
        text::append_debug_escaped(out, code);
        return out + "\", is_json: " + std::to_string(is_json) + " }";
    }
};

}  // namespace sdk_core::tavik::models::auth

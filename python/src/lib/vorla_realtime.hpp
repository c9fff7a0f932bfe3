// VorlaRealtime: the market-data service's REST and WebSocket addresses, as static methods.
#pragma once

#include <string>

#include "class_frame/class.hpp"

namespace tavik_oxa::lib {

// The empty Record means instances carry no state; methods lists the three address getters in the
// order given.
struct VorlaRealtimeDecl {
    struct Record {};
    static constexpr const char* name = "VorlaRealtime";

    // Each getter sets is_static and declares no parameters, so its call takes no record and no
    // arguments.
    struct RestUrl {
        static constexpr const char* name = "realtime_rest_url";
        static constexpr bool is_static = true;
        static std::string call();
    };
    struct WsNormalUrl {
        static constexpr const char* name = "realtime_ws_normal_url";
        static constexpr bool is_static = true;
        static std::string call();
    };
    struct WsSpeedUrl {
        static constexpr const char* name = "realtime_ws_speed_url";
        static constexpr bool is_static = true;
        static std::string call();
    };
    using methods = class_frame::Methods<RestUrl, WsNormalUrl, WsSpeedUrl>;
};

using VorlaRealtimeClass = class_frame::Class<VorlaRealtimeDecl>;

}  // namespace tavik_oxa::lib

// Fixed service addresses of the build: the trading gateway's default URL and the market-data
// service's REST and WebSocket addresses. The hosts sit under the reserved documentation domain
// ".example" until a deployment's own hosts are set here.
#pragma once

#include <string_view>

namespace sdk_core::tavik::endpoints {

inline constexpr std::string_view gateway_host = "gateway.tavik.example";
inline constexpr std::string_view gateway_path = "/TASP/XCPXWS";
inline constexpr std::string_view default_gateway_url = "wss://gateway.tavik.example/TASP/XCPXWS";

inline constexpr std::string_view marketdata_rest_host = "api.vorla.example";
inline constexpr std::string_view marketdata_ws_normal_host = "ws.vorla.example";
inline constexpr std::string_view marketdata_ws_speed_host = "ws-speed.vorla.example";
inline constexpr std::string_view marketdata_path = "/marketdata";

// The market-data REST base; the realtime-token exchange posts below it.
inline constexpr std::string_view realtime_rest_url = "https://api.vorla.example/marketdata";
inline constexpr std::string_view realtime_ws_normal_url = "wss://ws.vorla.example/marketdata";
inline constexpr std::string_view realtime_ws_speed_url = "wss://ws-speed.vorla.example/marketdata";

namespace detail {
constexpr bool composed(std::string_view url, std::string_view scheme, std::string_view host,
                        std::string_view path) {
    return url.size() == scheme.size() + host.size() + path.size() && url.starts_with(scheme) &&
           url.substr(scheme.size(), host.size()) == host && url.ends_with(path);
}
}  // namespace detail

static_assert(detail::composed(default_gateway_url, "wss://", gateway_host, gateway_path));
static_assert(detail::composed(realtime_rest_url, "https://", marketdata_rest_host, marketdata_path));
static_assert(detail::composed(realtime_ws_normal_url, "wss://", marketdata_ws_normal_host, marketdata_path));
static_assert(detail::composed(realtime_ws_speed_url, "wss://", marketdata_ws_speed_host, marketdata_path));

}  // namespace sdk_core::tavik::endpoints

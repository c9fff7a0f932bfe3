/*
 * Each static method copies its fixed endpoint address into a new std::string for the class frame
 * to hand back to Python.
 */
#include "lib/vorla_realtime.hpp"

#include "tavik/endpoints.hpp"

namespace tavik_oxa::lib {

namespace endpoints = sdk_core::tavik::endpoints;

std::string VorlaRealtimeDecl::RestUrl::call() { return std::string(endpoints::realtime_rest_url); }
std::string VorlaRealtimeDecl::WsNormalUrl::call() { return std::string(endpoints::realtime_ws_normal_url); }
std::string VorlaRealtimeDecl::WsSpeedUrl::call() { return std::string(endpoints::realtime_ws_speed_url); }

}  // namespace tavik_oxa::lib

// Event recovery: the gateway is asked to send the event data again.
#include "logging/log.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace {

// The recovery request: the stock common part and `_json`.
struct RecoverRequest {
    std::optional<std::string> clerk;
    void write(json::Value& params) const {
        params["_json"] = 1;
        if (clerk) params["clerk"] = *clerk;
        params["domn"] = "1";
        params["sbdm"] = "0";
    }
    [[nodiscard]] std::string debug_text() const { return "RecoverEvent"; }
};
constexpr methods::Method kXCPRecover{"XCPRecover", ""};

}  // namespace

Result<void> TavikSdk::recover_event_data() {
    if (auto checked = require_login(); !checked) return checked;
    SDK_LOG_DEBUG(kEventTarget, "[recover_event_data]");
    auto reply = with_connector([&](WsConnector& c) { return c.call_method(kXCPRecover, RecoverRequest{clerk_}); });
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

}  // namespace sdk_core::tavik::tavik_sdk

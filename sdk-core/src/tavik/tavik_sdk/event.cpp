// Event recovery: the gateway is asked to send the event data again.
#include "logging/log.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace sdk_core::tavik::tavik_sdk {

Result<void> TavikSdk::recover_event_data() {
    if (auto checked = require_login(); !checked) return checked;
    SDK_LOG_DEBUG(kEventTarget, "[recover_event_data]");
    models::stock::Command<models::stock::RecoverEvent> request{.stock_common = stock_common(), .data = {}};
    auto reply = exchange(methods::kRecoverEventData.method, request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

}  // namespace sdk_core::tavik::tavik_sdk

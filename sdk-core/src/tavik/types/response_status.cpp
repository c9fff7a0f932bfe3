#include "tavik/types/response_status.hpp"

#include <utility>

#include "tavik/types/errors.hpp"

namespace sdk_core::tavik::types {
namespace {

constexpr std::string_view batch_order_method = "BatXBFTXOrd";

// The member under `key` of an object node; none for other nodes.
json::Value* member(json::Value& node, const char* key) {
    const auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

}  // namespace

Result<json::Value> check_response_status(json::Value body) {
    if (auto* system = member(body, "TASystem")) {
        const auto* oprn = member(*system, "oprn");
        if (oprn != nullptr && oprn->is_string() && oprn->get_ref<const std::string&>() == batch_order_method) {
            return body;
        }
    }
    auto* node = member(body, "TAStatus");
    if (node == nullptr) return body;
    // Read in place: the view takes nothing from the node, so the body goes back unchanged.
    const auto status = models::deserialize<TAStatusView>(std::move(*node));
    if (!status) return std::unexpected(SdkError(SdkError::Kind::ResponseParseError, status.error().message()));
    if (status->is_failed()) {
        return std::unexpected(SdkError(SdkError::Kind::ResponseError, std::string(status->cause.value_or(""))));
    }
    return body;
}

}  // namespace sdk_core::tavik::types

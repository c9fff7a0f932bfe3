#include "tavik/types/response_status.hpp"

#include <utility>

#include "tavik/types/errors.hpp"

namespace sdk_core::tavik::types {
namespace {

constexpr std::string_view batch_order_method = "BatXBFTXOrd";

// The member under `key` of an object node; none for other nodes.
const json::Value* member(const json::Value& node, const char* key) {
    const auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

}  // namespace

Result<json::Value> check_response_status(json::Value body) {
    if (const auto* system = member(body, "TASystem")) {
        const auto* oprn = member(*system, "oprn");
        if (oprn != nullptr && oprn->is_string() && oprn->get_ref<const std::string&>() == batch_order_method) {
            return body;
        }
    }
    const auto* node = member(body, "TAStatus");
    if (node == nullptr) return body;
    auto status = models::deserialize<TAStatus>(json::Value(*node));
    if (!status) return std::unexpected(SdkError(SdkError::Kind::ResponseParseError, status.error().message()));
    if (status->is_failed()) {
        return std::unexpected(SdkError(SdkError::Kind::ResponseError, std::move(status->cause).value_or("")));
    }
    return body;
}

}  // namespace sdk_core::tavik::types

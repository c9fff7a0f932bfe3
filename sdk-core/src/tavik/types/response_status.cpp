/*
 * Checks a parsed gateway reply for a failed status block and returns the body untouched when none
 * is found. A TASystem object whose oprn matches the batch-order method skips the check. Otherwise
 * TAStatus is read as views into the body, and a failure becomes an SdkError.
 */
#include "tavik/types/response_status.hpp"

#include <utility>

#include "tavik/types/errors.hpp"

namespace sdk_core::tavik::types {
namespace {

constexpr std::string_view batch_order_method = "BatXBFTXOrd";

}  // namespace

Result<json::Document> check_response_status(json::Document body) {
    const json::Node root = body.root();
    if (const auto system = root.find("TASystem")) {
        const auto oprn = system->find("oprn");
        // Only a string oprn that matches exactly, case included, skips the check. A TASystem that
        // is not an object, or an oprn of another type, falls through to the status check.
        if (oprn && oprn->is_string() && oprn->text() == batch_order_method) return body;
    }
    const auto node = root.find("TAStatus");
    if (!node) return body;
    // Read in place: the view's texts point into the body, which goes back unchanged.
    const auto status = models::deserialize<TAStatusView>(*node);
    if (!status) return std::unexpected(SdkError(SdkError::Kind::ResponseParseError, status.error().message()));
    if (status->is_failed()) {
        return std::unexpected(SdkError(SdkError::Kind::ResponseError, std::string(status->cause.value_or(""))));
    }
    return body;
}

}  // namespace sdk_core::tavik::types

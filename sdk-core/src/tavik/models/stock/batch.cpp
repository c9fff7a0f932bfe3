#include "tavik/models/stock/batch.hpp"

#include <utility>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::batch {

Result<std::vector<BatchResult>> BatchResult::list_from_reply(json::Value&& body) {
    auto node = select(body, "/XBFTXORDS/XBFTXORDS");
    if (!node) return std::unexpected(parse_failure(types::SdkError::Kind::ResponseParseError, node.error()));
    if (*node == nullptr) return std::vector<BatchResult>{};
    auto batches = read_list<BatchResult>(std::move(**node));
    if (!batches) return std::unexpected(parse_failure(types::SdkError::Kind::ResponseParseError, batches.error()));
    return batches;
}

}  // namespace sdk_core::tavik::models::stock::batch

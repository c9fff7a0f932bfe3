/*
 * Reads the list of batches from a reply body at a fixed path. A missing node gives an empty list,
 * while a bad node or record gives ResponseParseError wrapping the reading text.
 */
#include "tavik/models/stock/batch.hpp"

#include <utility>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::batch {

Result<std::vector<BatchResult>> BatchResult::list_from_reply(const json::Document& body) {
    auto node = select(body, "/XBFTXORDS/XBFTXORDS");
    if (!node) return std::unexpected(parse_failure(types::SdkError::Kind::ResponseParseError, node.error()));
    // An absent node yields success with no batches. Callers see an empty list, not an error.
    if (!*node) return std::vector<BatchResult>{};
    auto batches = read_list<BatchResult>(**node);
    if (!batches) return std::unexpected(parse_failure(types::SdkError::Kind::ResponseParseError, batches.error()));
    return batches;
}

}  // namespace sdk_core::tavik::models::stock::batch

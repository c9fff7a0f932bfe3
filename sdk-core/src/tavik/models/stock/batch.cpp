#include "tavik/models/stock/batch.hpp"

#include <utility>

#include "tavik/models/stock/reply.hpp"

namespace sdk_core::tavik::models::stock::batch {

Result<std::vector<BatchResult>> BatchResult::list_from_reply(json::Value&& body) {
    json::Value* node = at_pointer(body, "/XBFTXORDS/XBFTXORDS");
    if (node == nullptr) return std::vector<BatchResult>{};
    auto batches = read_list<BatchResult>(std::move(*node));
    if (!batches) return std::unexpected(parse_error(batches.error()));
    return batches;
}

}  // namespace sdk_core::tavik::models::stock::batch

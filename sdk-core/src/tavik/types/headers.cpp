#include "tavik/types/headers.hpp"

#include <utility>

namespace sdk_core::tavik::types {

Result<Headers> read_headers(json::Value node) {
    // Every form but the last reads a copy: a failed reading may have taken parts of the node.
    if (auto h = models::deserialize<ResponseHeader>(json::Value(node))) return Headers{std::move(*h)};
    if (auto h = models::deserialize<NotifyHeader>(json::Value(node))) return Headers{PushHeaders{std::move(*h)}};
    if (auto h = models::deserialize<SystemHeader>(json::Value(node))) return Headers{PushHeaders{std::move(*h)}};
    if (auto h = models::deserialize<Header>(std::move(node))) return Headers{std::move(*h)};
    return std::unexpected(Error::text("the message header has none of the known forms"));
}

}  // namespace sdk_core::tavik::types

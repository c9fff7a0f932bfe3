#include "tavik/types/headers.hpp"

#include <utility>

namespace sdk_core::tavik::types {

Result<Headers> read_headers(json::Node node) {
    // An object without a request id is no reply header: its reading (and its error) is skipped.
    if (!node.is_object() || node.find("_requestID")) {
        if (auto h = models::deserialize<ResponseHeader>(node)) return Headers{std::move(*h)};
    }
    if (auto h = models::deserialize<NotifyHeader>(node)) return Headers{PushHeaders{std::move(*h)}};
    if (auto h = models::deserialize<SystemHeader>(node)) return Headers{PushHeaders{std::move(*h)}};
    if (auto h = models::deserialize<Header>(node)) return Headers{std::move(*h)};
    return std::unexpected(Error::text("the message header has none of the known forms"));
}

}  // namespace sdk_core::tavik::types

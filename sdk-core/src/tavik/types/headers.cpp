#include "tavik/types/headers.hpp"

#include <utility>

namespace sdk_core::tavik::types {

Result<Headers> read_headers(json::Node node) {
    if (auto h = models::deserialize<ResponseHeader>(node)) return Headers{std::move(*h)};
    if (auto h = models::deserialize<NotifyHeader>(node)) return Headers{PushHeaders{std::move(*h)}};
    if (auto h = models::deserialize<SystemHeader>(node)) return Headers{PushHeaders{std::move(*h)}};
    if (auto h = models::deserialize<Header>(node)) return Headers{std::move(*h)};
    return std::unexpected(Error::text("the message header has none of the known forms"));
}

}  // namespace sdk_core::tavik::types

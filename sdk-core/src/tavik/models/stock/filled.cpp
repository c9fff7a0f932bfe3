#include "tavik/models/stock/filled.hpp"

#include <utility>

#include "tavik/models/stock/reply.hpp"

namespace sdk_core::tavik::models::stock::filled {

Result<std::vector<FilledData>> FilledData::list_from_reply(json::Value&& body) {
    auto envelope = deserialize<FilledResponse>(std::move(body));
    if (!envelope) return std::unexpected(parse_error(envelope.error()));
    if (!envelope->xbftxfils) return std::unexpected(types::SdkError(types::SdkError::Kind::EmptyTargetResponseError));
    json::Value& holder = *envelope->xbftxfils;
    if (!holder.is_object()) return std::unexpected(parse_error(invalid_type(holder, "a map")));
    json::Value* list = at_pointer(holder, "/XBFTXFILS");
    if (list == nullptr) return std::unexpected(types::SdkError(types::SdkError::Kind::EmptyTargetResponseError));
    auto fills = read_list<FilledData>(std::move(*list));
    if (!fills) return std::unexpected(parse_error(fills.error()));
    return fills;
}

}  // namespace sdk_core::tavik::models::stock::filled

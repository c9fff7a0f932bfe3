/*
 * Reads the fill history. The body is first read as FilledResponse to find `XBFTXFILS`. The list
 * is then selected inside it and each element is read as a FilledData. Absence at either level is
 * EmptyTargetResponseError, and anything present but unreadable is ResponseParseError.
 */
#include "tavik/models/stock/filled.hpp"

#include <utility>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::filled {
namespace {

// Wraps the reading error's text as the message ResponseParseError carries.
Error parse_error(const Error& reading) { return parse_failure(types::SdkError::Kind::ResponseParseError, reading); }

}  // namespace

Result<std::vector<FilledData>> FilledData::list_from_reply(const json::Document& body) {
    auto envelope = deserialize<FilledResponse>(body.root());
    if (!envelope) return std::unexpected(parse_error(envelope.error()));
    // `XBFTXFILS` missing or null.
    if (!envelope->xbftxfils) return std::unexpected(types::SdkError(types::SdkError::Kind::EmptyTargetResponseError));
    auto list = select(*envelope->xbftxfils, "/XBFTXFILS");
    if (!list) return std::unexpected(parse_error(list.error()));
    // `XBFTXFILS` present but holding no inner `XBFTXFILS`.
    if (!*list) return std::unexpected(types::SdkError(types::SdkError::Kind::EmptyTargetResponseError));
    auto fills = read_list<FilledData>(**list);
    if (!fills) return std::unexpected(parse_error(fills.error()));
    return fills;
}

}  // namespace sdk_core::tavik::models::stock::filled

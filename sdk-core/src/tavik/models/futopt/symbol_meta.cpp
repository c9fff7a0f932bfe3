/*
 * Pulls the symbol-mapping entries out of a reply at NFOMACOMS inside NFOMACOMS. A missing list, a
 * value that is no list and an entry that fails to read each get their own SdkError kind.
 */
#include "tavik/models/futopt/symbol_meta.hpp"

#include <utility>

#include "tavik/types/errors.hpp"

namespace sdk_core::tavik::models::futopt {
namespace {

using types::SdkError;



}  // namespace

Result<std::vector<FutOptSymbolMeta>> FutOptSymbolMeta::list_from_reply(const json::Document& body) {
    const auto outer = body.root().find("NFOMACOMS");
    const auto list = outer ? outer->find("NFOMACOMS") : std::nullopt;
    // A missing key, an outer list or a root array all end here.
    if (!list) return std::unexpected(SdkError(SdkError::Kind::EmptyTargetResponseError));
    // A null found here counts as present, so it is a parse error.
    if (!list->is_array()) {
        return std::unexpected(
            SdkError(SdkError::Kind::ResponseParseError, invalid_type(*list, "a sequence").message()));
    }
    auto entries = read_list<FutOptSymbolMeta>(*list);
    if (!entries) return std::unexpected(SdkError(SdkError::Kind::OtherError, entries.error().message()));
    return entries;
}

}  // namespace sdk_core::tavik::models::futopt

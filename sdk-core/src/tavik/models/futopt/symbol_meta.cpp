#include "tavik/models/futopt/symbol_meta.hpp"

#include <utility>

#include "tavik/types/errors.hpp"

namespace sdk_core::tavik::models::futopt {
namespace {

using types::SdkError;

// The value under `key` of an object, or none.
json::Value* member(json::Value& node, const char* key) {
    if (!node.is_object()) return nullptr;
    const auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

}  // namespace

Result<std::vector<FutOptSymbolMeta>> FutOptSymbolMeta::list_from_reply(json::Value&& body) {
    json::Value* outer = member(body, "NFOMACOMS");
    json::Value* list = outer ? member(*outer, "NFOMACOMS") : nullptr;
    if (list == nullptr) return std::unexpected(SdkError(SdkError::Kind::EmptyTargetResponseError));
    if (!list->is_array()) {
        return std::unexpected(
            SdkError(SdkError::Kind::ResponseParseError, invalid_type(*list, "a sequence").message()));
    }
    auto entries = read_list<FutOptSymbolMeta>(std::move(*list));
    if (!entries) return std::unexpected(SdkError(SdkError::Kind::OtherError, entries.error().message()));
    return entries;
}

}  // namespace sdk_core::tavik::models::futopt

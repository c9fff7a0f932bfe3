#include "json/reader.hpp"

#include "json/document.hpp"

namespace sdk_core::json {

// One reader holds the rules (document.cpp); the tree is built from its reading.
Result<std::pair<Value, std::size_t>> parse_prefix(std::string_view text) {
    std::size_t end = 0;
    auto doc = Document::parse_prefix(text, &end);
    if (!doc) return std::unexpected(std::move(doc.error()));
    return std::pair<Value, std::size_t>{doc->root().to_value(), end};
}

Result<Value> parse(std::string_view text) {
    auto doc = Document::parse(std::string(text));
    if (!doc) return std::unexpected(std::move(doc.error()));
    return doc->root().to_value();
}

}  // namespace sdk_core::json

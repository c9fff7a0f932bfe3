// What the reply parsers share: finding a node of a reply by JSON pointer, and reading the
// elements of a list found there into records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "json/document.hpp"
#include "tavik/models/reading.hpp"
#include "tavik/models/record.hpp"
#include "tavik/types/errors.hpp"

namespace sdk_core::tavik::models {

// The node that a JSON pointer ("/XBBASLDRS/0/XBBASSETS") selects. A token of digits indexes an
// array, any other names an object member (~1 and ~0 stand for / and ~). A member or element
// that is not there, or null or an empty list met on the way, selects nothing: the result is none. A node of
// another kind where the path goes on is a reading error naming it ("invalid type: string \"x\",
// expected a map" or "..., expected a sequence"): the reply is there but not of its shape.
[[nodiscard]] Result<std::optional<json::Node>> select(json::Node root, std::string_view pointer);

// A value kept whole as a tree, read again as a document for the reading engine to walk.
[[nodiscard]] inline std::optional<json::Document> as_document(const std::optional<json::Value>& value) {
    if (!value) return std::nullopt;
    return json::Document(*value);
}

// The SdkError that a parser reports for a reading error: the kind, with the error's text.
[[nodiscard]] inline types::SdkError parse_failure(types::SdkError::Kind kind, const Error& reading) {
    return types::SdkError(kind, reading.message());
}

// Keeps every element of a list.
struct KeepAll {
    bool operator()(json::Node /*element*/) const noexcept { return true; }
};

// Reads the elements of a list that a parser found, in order, each by `read_one`
// (json::Node -> Result<T>), skipping those `keep` refuses. The first element that cannot be
// read ends the reading with SdkError `kind` carrying the reading error's text; so does a node
// that is not an array ("invalid type: map, expected a sequence").
template <class ReadOne, class Keep = KeepAll>
[[nodiscard]] auto read_elements(json::Node list, types::SdkError::Kind kind, ReadOne read_one, Keep keep = {})
    -> Result<std::vector<typename std::invoke_result_t<ReadOne&, json::Node>::value_type>> {
    using T = typename std::invoke_result_t<ReadOne&, json::Node>::value_type;
    if (!list.is_array()) return std::unexpected(parse_failure(kind, invalid_type(list, "a sequence")));
    // However long the list, no more than 1 MiB is reserved before its elements are read.
    constexpr std::size_t most = std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T));
    std::vector<T> out;
    out.reserve(std::min(list.size(), most));
    std::optional<Error> failed;
    list.each_element([&](json::Node element) {
        if (!keep(element)) return true;
        auto record = read_one(element);
        if (!record) {
            failed = parse_failure(kind, record.error());
            return false;
        }
        out.push_back(std::move(*record));
        return true;
    });
    if (failed) return std::unexpected(std::move(*failed));
    return out;
}

// The elements of the list at `pointer` inside a reply value (none when the reply has none),
// read by read_elements. No value, or nothing at the pointer: EmptyTargetResponseError; a value
// not of the pointer's shape: SdkError `kind` with the reading error's text.
template <class ReadOne, class Keep = KeepAll>
[[nodiscard]] auto read_elements_at(std::optional<json::Node> value, std::string_view pointer,
                                    types::SdkError::Kind kind, ReadOne read_one, Keep keep = {}) {
    using Out = decltype(read_elements(*value, kind, read_one, keep));
    if (!value) return Out(std::unexpected(types::SdkError(types::SdkError::Kind::EmptyTargetResponseError)));
    auto list = select(*value, pointer);
    if (!list) return Out(std::unexpected(parse_failure(kind, list.error())));
    if (!*list) return Out(std::unexpected(types::SdkError(types::SdkError::Kind::EmptyTargetResponseError)));
    return read_elements(**list, kind, std::move(read_one), std::move(keep));
}

// Sums of reply values that wrap around on overflow, as two's complement does, without undefined
// behaviour.
[[nodiscard]] constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
[[nodiscard]] constexpr std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// The element reader of a record read as it stands.
template <Record R>
[[nodiscard]] Result<R> read_record(json::Node element) {
    return deserialize<R>(element);
}

// The element reader of a record turned into its public form by `Convert` (R -> public record).
template <Record R, auto Convert>
[[nodiscard]] auto read_converted(json::Node element) -> Result<std::invoke_result_t<decltype(Convert), R&&>> {
    auto record = deserialize<R>(element);
    if (!record) return std::unexpected(std::move(record.error()));
    return Convert(std::move(*record));
}

}  // namespace sdk_core::tavik::models

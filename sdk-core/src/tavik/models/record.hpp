// Reading of wire records out of a JSON tree, driven by each record's declaration of its fields.
//
// A record is a plain struct that names itself and lists its fields in declaration order (the
// order of the array form); each field has its wire key, its value form and its presence:
//
//     struct PersonalInfo {
//         std::string ptid;
//         std::optional<std::string> auec;
//         std::int32_t ausq = 0;  // a defaulted field's default is the member's initial value
//
//         static constexpr std::string_view record_name = "PersonalInfo";
//         static constexpr auto fields() {
//             using namespace models::wire;
//             return std::array{required<&PersonalInfo::ptid>("ptid"),
//                               optional<&PersonalInfo::auec>("auec"),
//                               defaulted<&PersonalInfo::ausq>("ausq")};
//         }
//     };
//
// and is read with models::deserialize<PersonalInfo>(node), from a node of a json::Document.
//
// The form is deduced from the member's type where that is unambiguous (text, i32, i64, f64,
// enumeration code, nested record, list of records, raw JSON); the forms that read null themselves
// (IntegerText, Tenths, Rounded, OptCode, Lenient) and NumberText are always named:
//     defaulted<&OrderResultHidden::losh, OptCode<constants::BSAction>>("losh").
//
// Presence:
//   required   key absent: "missing field"; null: read by the form (so refused unless the form
//              reads null itself, which gives "required, null allowed");
//   optional   key absent or null: no value; the member is a std::optional of the form's value;
//   defaulted  key absent, or the array ended before it: the member keeps its initial value;
//              null: read by the form;
//   flattened  a part read from the entries the record's own keys did not take; a record with
//              flattened parts is read from objects only.
//
// Reading an object visits its entries in ascending key order; the first value that fails ends
// the reading; then the first required field without an entry, in declaration order, fails; then
// the flattened parts are read in declaration order. Reading an array takes element k for field k.
// Reading copies what the record keeps out of the document (a TextView or a node view excepted).
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "json/document.hpp"
#include "json/json.hpp"
#include "logging/log.hpp"
#include "tavik/constants.hpp"
#include "tavik/models/reading.hpp"
#include "tavik/models/utils.hpp"

namespace sdk_core::tavik::models {

// The target of the one line reading writes: a lenient list dropped.
inline constexpr std::string_view reading_log_target = "sdk_core::tavik::models";

enum class Presence : std::uint8_t { Required, Optional, Defaulted, Flattened };

// The entries of an object that the record's own keys did not take, in key order.
struct ObjectEntry {
    std::string_view first;  // the key
    json::Node second;       // the value
};
using SetAside = std::vector<ObjectEntry>;

// One field of a record's declaration, as the reader uses it.
template <class R>
struct Field {
    std::string_view key;  // empty for a flattened part
    Presence presence;
    Result<void> (*read)(R& record, json::Node value);
    Result<void> (*read_part)(R& record, SetAside& entries);  // flattened parts only
};

template <class R>
concept Record = requires {
    { R::record_name } -> std::convertible_to<std::string_view>;
    R::fields();
};

// Reads a record from an object (by key) or an array (by position); any other node fails with
// "invalid type: <node>, expected struct <name>".
template <Record R>
[[nodiscard]] Result<R> deserialize(json::Node node);
// The same from a whole document (a tree given here is read again as one first).
template <Record R>
[[nodiscard]] Result<R> deserialize(const json::Document& document) {
    return deserialize<R>(document.root());
}
template <Record R>
[[nodiscard]] Result<R> from_object(json::Node object);
template <Record R>
[[nodiscard]] Result<R> from_array(json::Node array);
// Reads a flattened part from the entries set aside, removing those it takes.
template <Record R>
[[nodiscard]] Result<R> from_flattened(SetAside& entries);
// An array whose every element reads as R; else "expected a sequence" or the first element's error.
template <Record R>
[[nodiscard]] Result<std::vector<R>> read_list(json::Node node);
template <Record R>
[[nodiscard]] Result<std::vector<R>> read_list(const json::Document& document) {
    return read_list<R>(document.root());
}
// As read_list, each element converted (from R&&) right after it is read.
template <Record R, class Convert, class T = std::invoke_result_t<Convert, R&&>>
[[nodiscard]] Result<std::vector<T>> read_list(json::Node node, Convert convert);
// The position of the field whose wire key is exactly `key`.
template <Record R>
[[nodiscard]] std::optional<std::size_t> field_index(std::string_view key);

namespace detail {

template <class M>
struct member_traits;
template <class C, class T>
struct member_traits<T C::*> {
    using record = C;
    using type = T;
};
template <auto Member>
using record_of = typename member_traits<decltype(Member)>::record;
template <auto Member>
using member_type = typename member_traits<decltype(Member)>::type;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
struct unwrap_optional {
    using type = T;
};
template <class T>
struct unwrap_optional<std::optional<T>> {
    using type = T;
};

template <class T>
inline constexpr bool always_false = false;

}  // namespace detail

// The value forms and the field builders of record declarations.
namespace wire {

// A form reads one JSON value into its `type`; a form whose `type` is a std::optional reads
// null itself.
struct Text {
    using type = std::string;
    static Result<type> read(json::Node v) { return read_text(v); }
};
// A string read in place: the view points into the document, which must outlive it. Anything
// else: expected "a string", as Text.
struct TextView {
    using type = std::string_view;
    static Result<type> read(json::Node v) {
        if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
        return v.text();
    }
};
struct Int32 {
    using type = std::int32_t;
    static Result<type> read(json::Node v) { return read_i32(v); }
};
struct Int64 {
    using type = std::int64_t;
    static Result<type> read(json::Node v) { return read_i64(v); }
};
struct Float64 {
    using type = double;
    static Result<type> read(json::Node v) { return read_f64(v); }
};
struct NumberText {
    using type = std::string;
    static Result<type> read(json::Node v) { return utils::number_as_string(v); }
};
struct IntegerText {
    using type = std::optional<std::string>;
    static Result<type> read(json::Node v) { return utils::opt_number_as_string(v); }
};
struct Tenths {
    using type = std::optional<double>;
    static Result<type> read(json::Node v) { return utils::opt_tenths(v); }
};
struct Rounded {
    using type = std::optional<std::int64_t>;
    static Result<type> read(json::Node v) { return utils::parse_number_text(v); }
};
// Any node but null, kept whole as a tree.
struct RawJson {
    using type = std::optional<json::Value>;
    static Result<type> read(json::Node v) {
        if (v.is_null()) return type{};
        return type{v.to_value()};
    }
};
// Any node, kept as a view into the document (which must outlive it); null included, so an
// optional field holds none for it.
struct RawNode {
    using type = json::Node;
    static Result<type> read(json::Node v) { return v; }
};

// The code readers of each enumeration that replies carry.
template <class E>
struct CodeReaders;
template <>
struct CodeReaders<constants::BSAction> {
    static constexpr auto required = &utils::parse_bs_action;
    static constexpr auto optional = &utils::parse_opt_bs_action;
};
template <>
struct CodeReaders<constants::OrderType> {
    static constexpr auto required = &utils::parse_order_type;
    static constexpr auto optional = &utils::parse_opt_order_type;
};
template <>
struct CodeReaders<constants::FutOptOrderType> {
    static constexpr auto required = &utils::parse_fut_opt_order_type;
    static constexpr auto optional = &utils::parse_opt_fut_opt_order_type;
};
template <>
struct CodeReaders<constants::TimeInForce> {
    static constexpr auto optional = &utils::parse_opt_time_in_force;
};
template <>
struct CodeReaders<constants::PriceType> {
    static constexpr auto optional = &utils::parse_opt_price_type;
};
template <>
struct CodeReaders<constants::FutOptPriceType> {
    static constexpr auto optional = &utils::parse_opt_fut_opt_price_type;
};
template <>
struct CodeReaders<constants::CallPut> {
    static constexpr auto optional = &utils::parse_opt_call_put;
};

template <class E>
struct Code {
    using type = E;
    static Result<type> read(json::Node v) { return CodeReaders<E>::required(v); }
};
template <class E>
struct OptCode {
    using type = std::optional<E>;
    static Result<type> read(json::Node v) { return CodeReaders<E>::optional(v); }
};

template <Record R>
struct Nested {
    using type = R;
    static Result<type> read(json::Node v) { return deserialize<R>(v); }
};

template <Record R>
struct ListOf {
    using type = std::vector<R>;
    static Result<type> read(json::Node v) { return read_list<R>(v); }
};

// The list held by a one-key wrapper record (List names the wrapper's optional list member):
// the node is read as the wrapper, and any reading error at all leaves no list (and one Warn
// line naming the error, unless the node was null).
template <auto List>
struct Lenient {
    using type = models::detail::member_type<List>;
    using wrapper = models::detail::record_of<List>;
    static_assert(models::detail::is_optional<type>, "a lenient list is the wrapper's optional list");
    static Result<type> read(json::Node v) {
        const bool null = v.is_null();
        auto w = deserialize<wrapper>(v);
        if (!w) {
            // A null holds nothing; anything else that cannot be read is dropped, with a trace.
            if (!null) {
                SDK_LOG_WARN(reading_log_target, "unreadable `{}` list dropped: {}", wrapper::fields()[0].key,
                             w.error().message());
            }
            return type{};
        }
        return std::move((*w).*List);
    }
};

// The form a member type implies, where only one form yields that type.
template <class T>
struct form_for {
    static_assert(models::detail::always_false<T>, "this member type needs its value form named");
};
template <>
struct form_for<std::string> {
    using type = Text;
};
template <>
struct form_for<std::string_view> {
    using type = TextView;
};
template <>
struct form_for<std::int32_t> {
    using type = Int32;
};
template <>
struct form_for<std::int64_t> {
    using type = Int64;
};
template <>
struct form_for<double> {
    using type = Float64;
};
template <>
struct form_for<json::Value> {
    using type = RawJson;
};
template <>
struct form_for<json::Node> {
    using type = RawNode;
};
template <DomainEnum E>
struct form_for<E> {
    using type = Code<E>;
};
template <Record R>
struct form_for<R> {
    using type = Nested<R>;
};
template <Record R>
struct form_for<std::vector<R>> {
    using type = ListOf<R>;
};
template <class T>
using form_for_t = typename form_for<T>::type;

namespace impl {

template <auto Member, class Form, Presence P>
Result<void> read_field(models::detail::record_of<Member>& record, json::Node value) {
    if constexpr (P == Presence::Optional && !models::detail::is_optional<typename Form::type>) {
        if (value.is_null()) {
            record.*Member = std::nullopt;
            return {};
        }
    }
    auto v = Form::read(value);
    if (!v) return std::unexpected(std::move(v.error()));
    record.*Member = std::move(*v);
    return {};
}

template <auto Member>
Result<void> read_part(models::detail::record_of<Member>& record, SetAside& entries) {
    auto part = from_flattened<models::detail::member_type<Member>>(entries);
    if (!part) return std::unexpected(std::move(part.error()));
    record.*Member = std::move(*part);
    return {};
}

template <auto Member, class Form, Presence P>
constexpr Field<models::detail::record_of<Member>> make_field(std::string_view key) {
    using M = models::detail::member_type<Member>;
    using T = typename Form::type;
    if constexpr (P == Presence::Optional && !models::detail::is_optional<T>) {
        static_assert(std::is_same_v<M, std::optional<T>>, "an optional field holds std::optional of its form's value");
    } else {
        static_assert(std::is_same_v<M, T>, "the member's type must be what its form yields");
    }
    return {key, P, &read_field<Member, Form, P>, nullptr};
}

}  // namespace impl

template <auto Member, class Form = form_for_t<models::detail::member_type<Member>>>
constexpr auto required(std::string_view key) {
    return impl::make_field<Member, Form, Presence::Required>(key);
}

template <auto Member,
          class Form = form_for_t<typename models::detail::unwrap_optional<models::detail::member_type<Member>>::type>>
constexpr auto optional(std::string_view key) {
    return impl::make_field<Member, Form, Presence::Optional>(key);
}

template <auto Member, class Form = form_for_t<models::detail::member_type<Member>>>
constexpr auto defaulted(std::string_view key) {
    return impl::make_field<Member, Form, Presence::Defaulted>(key);
}

template <auto Member>
constexpr auto flattened() {
    static_assert(Record<models::detail::member_type<Member>>, "a flattened part is a record");
    return Field<models::detail::record_of<Member>>{{}, Presence::Flattened, nullptr, &impl::read_part<Member>};
}

}  // namespace wire

namespace detail {

// A record's declaration as the reader needs it: the fields and their keys sorted for lookup.
template <Record R>
struct Table {
    static constexpr auto fields = R::fields();
    static constexpr std::size_t size = fields.size();
    static_assert(size > 0 && size <= 64, "a record has 1 to 64 fields");

    static constexpr bool object_only =
        std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.presence == Presence::Flattened; });

    static constexpr std::size_t keyed =
        static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(), [](const auto& f) {
            return f.presence != Presence::Flattened;
        }));

    struct Key {
        std::uint64_t prefix;
        std::string_view key;
        std::uint8_t field;
    };
    static constexpr auto index = [] {
        std::array<Key, keyed> out{};
        std::size_t n = 0;
        for (std::size_t k = 0; k < size; ++k) {
            if (fields[k].presence != Presence::Flattened) {
                out[n++] = {json::key_prefix(fields[k].key), fields[k].key, static_cast<std::uint8_t>(k)};
            }
        }
        std::sort(out.begin(), out.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
        return out;
    }();
    static_assert(std::adjacent_find(index.begin(), index.end(),
                                     [](const auto& a, const auto& b) { return a.key == b.key; }) == index.end(),
                  "every wire key of a record is distinct");
};

template <Record R>
Result<void> take_entry(R& record, std::uint64_t& seen, const ObjectEntry& entry, std::size_t k) {
    const std::uint64_t bit = std::uint64_t{1} << k;
    if ((seen & bit) != 0) return std::unexpected(duplicate_field(entry.first));
    auto ok = Table<R>::fields[k].read(record, entry.second);
    if (ok) seen |= bit;
    return ok;
}

// After the entries: the first required field without one fails; then the parts are read.
template <Record R>
Result<void> complete(R& record, std::uint64_t seen, SetAside& rest) {
    const auto& fields = Table<R>::fields;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const auto& f = fields[k];
        if (f.presence == Presence::Flattened) {
            if (auto ok = f.read_part(record, rest); !ok) return ok;
        } else if (f.presence == Presence::Required && ((seen >> k) & 1) == 0) {
            return std::unexpected(missing_field(f.key));
        }
    }
    return {};
}

}  // namespace detail

template <Record R>
std::optional<std::size_t> field_index(std::string_view key) {
    const auto& index = detail::Table<R>::index;
    const std::uint64_t prefix = json::key_prefix(key);
    const auto it = std::lower_bound(index.begin(), index.end(), key, [prefix](const auto& entry, std::string_view k) {
        return json::key_less(entry.prefix, entry.key, prefix, k);
    });
    if (it == index.end() || !json::key_equal(it->prefix, it->key, prefix, key)) return std::nullopt;
    return it->field;
}

namespace detail {

// Field lookup for keys that come in ascending order (as an object's entries are visited): a
// walk along the record's sorted keys, as in a merge.
template <Record R>
class KeyWalk {
public:
    std::optional<std::size_t> find(std::string_view key) noexcept {
        const auto& index = Table<R>::index;
        const std::uint64_t prefix = json::key_prefix(key);
        while (at_ < index.size() && json::key_less(index[at_].prefix, index[at_].key, prefix, key)) ++at_;
        if (at_ == index.size() || !json::key_equal(index[at_].prefix, index[at_].key, prefix, key)) return std::nullopt;
        return index[at_].field;
    }

private:
    std::size_t at_ = 0;
};

}  // namespace detail

template <Record R>
Result<R> from_object(json::Node object) {
    R record{};
    std::uint64_t seen = 0;
    SetAside rest;
    Result<void> failed;
    detail::KeyWalk<R> keys;
    object.each_entry([&](std::string_view key, json::Node value) {
        const ObjectEntry entry{key, value};
        const auto k = keys.find(key);
        if (!k) {
            if constexpr (detail::Table<R>::object_only) rest.push_back(entry);
            return true;
        }
        failed = detail::take_entry(record, seen, entry, *k);
        return failed.has_value();
    });
    if (!failed) return std::unexpected(std::move(failed.error()));
    if (auto ok = detail::complete(record, seen, rest); !ok) return std::unexpected(std::move(ok.error()));
    return record;
}

template <Record R>
Result<R> from_flattened(SetAside& entries) {
    R record{};
    std::uint64_t seen = 0;
    auto keep = entries.begin();
    detail::KeyWalk<R> keys;
    for (const ObjectEntry& entry : entries) {
        const auto k = keys.find(entry.first);
        if (!k) {
            *keep++ = entry;
            continue;
        }
        if (auto ok = detail::take_entry(record, seen, entry, *k); !ok) return std::unexpected(std::move(ok.error()));
    }
    entries.erase(keep, entries.end());
    if (auto ok = detail::complete(record, seen, entries); !ok) return std::unexpected(std::move(ok.error()));
    return record;
}

template <Record R>
Result<R> from_array(json::Node array) {
    using T = detail::Table<R>;
    static_assert(!T::object_only, "a record with flattened parts has no array form");
    R record{};
    const std::size_t length = array.size();
    const json::Document& doc = array.document();
    std::uint32_t at = array.index() + 1;
    for (std::size_t k = 0; k < T::size; ++k) {
        const auto& f = T::fields[k];
        if (k >= length) {
            if (f.presence == Presence::Defaulted) continue;
            return std::unexpected(array_too_short(k, R::record_name, T::size));
        }
        if (auto ok = f.read(record, json::Node(doc, at)); !ok) return std::unexpected(std::move(ok.error()));
        at = doc.after(at);
    }
    if (length > T::size) return std::unexpected(array_too_long(length));
    return record;
}

template <Record R>
Result<R> deserialize(json::Node node) {
    if (node.is_object()) return from_object<R>(node);
    if constexpr (!detail::Table<R>::object_only) {
        if (node.is_array()) return from_array<R>(node);
    }
    return std::unexpected(invalid_type(node, std::string("struct ").append(R::record_name)));
}

template <Record R, class Convert, class T>
Result<std::vector<T>> read_list(json::Node node, Convert convert) {
    if (!node.is_array()) return std::unexpected(invalid_type(node, "a sequence"));
    // However long the list, no more than 1 MiB is reserved before its elements are read.
    constexpr std::size_t most = std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T));
    std::vector<T> out;
    out.reserve(std::min(node.size(), most));
    Result<void> failed;
    node.each_element([&](json::Node element) {
        auto r = deserialize<R>(element);
        if (!r) {
            failed = std::unexpected(std::move(r.error()));
            return false;
        }
        out.push_back(convert(std::move(*r)));
        return true;
    });
    if (!failed) return std::unexpected(std::move(failed.error()));
    return out;
}

template <Record R>
Result<std::vector<R>> read_list(json::Node node) {
    return read_list<R>(node, [](R&& r) { return std::move(r); });
}

}  // namespace sdk_core::tavik::models

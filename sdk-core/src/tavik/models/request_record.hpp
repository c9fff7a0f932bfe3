// Writing of request records straight to the text of a request's parameter object, driven by
// each record's declaration of its fields, and their debug texts from the same declaration.
//
// A request record is a plain struct that names itself and lists its fields in declaration
// order; each field has its own name (for the debug text), its wire key and its presence:
//
//     struct AuthEncrypt {
//         std::string code = "VORLA";
//         std::int32_t is_json = 1;
//
//         static constexpr std::string_view record_name = "AuthEncrypt";
//         static constexpr auto request_fields() {
//             using namespace models::request;
//             return std::array{field<&AuthEncrypt::code>("code", "auau"),
//                               field<&AuthEncrypt::is_json>("is_json", "_json")};
//         }
//     };
//
// Value kinds follow the member's type: a text is a JSON string, an integer a JSON number, an
// enumeration its wire code (a JSON string). Presence:
//   field      always written; an optional member is written only when present;
//   nullable   an optional member written as null when absent;
//   or_text    an optional text member written as the given text when absent;
//   unwritten  shown in the debug text only;
//   part       a record (or an optional one) whose keys are written into the same object;
//   indexed    a list whose elements are written by an entry declaration, each key followed
//              by the element's 1-based position ("txse1", "txse2", ...).
// A key written again replaces the earlier value; the object keeps its keys in ascending byte
// order whatever the writing order. A record without indexed lists gives the same keys in the
// same order every time (absent members are told to the writer), so its order is worked out
// once, at its first writing. Values of secret keys (logging::is_secret_key) show as "***" in
// debug texts.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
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
#include "json/json.hpp"
#include "logging/redact.hpp"
#include "tavik/enum_info.hpp"
#include "tavik/models/record.hpp"
#include "tavik/wire_code.hpp"
#include "text/debug_text.hpp"

namespace sdk_core::tavik::models {

using ParamWriter = json::ObjectWriter;

// One field of a request record's declaration.
template <class R>
struct RequestField {
    std::string_view name;      // the record's own name of the field
    std::string_view key;       // wire key; empty when the field is not written
    std::string_view fallback;  // or_text only
    Result<void> (*write)(const R& record, const RequestField& self, ParamWriter& out, std::string_view suffix);
    void (*debug)(const R& record, std::string& out);
    // Tells the writer of the keys the field would write, when the part holding it is absent.
    void (*absent)(const RequestField& self, ParamWriter& out, std::string_view suffix);
    bool fixed_keys = true;  // the same keys every time: no indexed list in it
};

template <class R>
concept RequestRecord = requires {
    { R::record_name } -> std::convertible_to<std::string_view>;
    R::request_fields();
};

// Writes the record's keys into `out`; `suffix` follows every key (entries of indexed lists).
template <RequestRecord R>
Result<void> write_into(const R& record, ParamWriter& out, std::string_view suffix = {});

// The record as the compact text of one JSON object.
template <RequestRecord R>
[[nodiscard]] Result<std::string> param_text(const R& record);

// "Name { field: value, ... }", or the bare name of a record without fields.
template <RequestRecord R>
void append_debug_text(std::string& out, const R& record);
template <RequestRecord R>
[[nodiscard]] std::string debug_text(const R& record) {
    std::string out;
    append_debug_text(out, record);
    return out;
}

namespace request_detail {

// The member-pointer traits the reading engine's declarations use.
using models::detail::is_optional;
using models::detail::member_type;
using models::detail::record_of;

template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <class T>
concept Scalar = std::same_as<T, std::string> || std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> ||
                 DomainEnum<T>;

template <Scalar T>
void write_value(ParamWriter& out, const ParamWriter::Key& key, const T& v) {
    if constexpr (DomainEnum<T>) {
        out.string(key, constants::wire_code_text(v));
    } else if constexpr (std::same_as<T, std::string>) {
        out.string(key, v);
    } else {
        out.integer(key, v);
    }
}

// The debug form of one value.
template <class T>
void append_debug(std::string& out, const T& v) {
    if constexpr (std::same_as<T, std::string>) {
        out.push_back('"');
        text::append_debug_escaped(out, v);
        out.push_back('"');
    } else if constexpr (std::integral<T>) {
        out.append(std::to_string(v));
    } else if constexpr (DomainEnum<T>) {
        out.append(name(v));
    } else if constexpr (is_optional<T>) {
        if (!v) {
            out.append("None");
            return;
        }
        out.append("Some(");
        append_debug(out, *v);
        out.push_back(')');
    } else if constexpr (is_vector<T>) {
        out.push_back('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out.append(", ");
            append_debug(out, v[i]);
        }
        out.push_back(']');
    } else {
        static_assert(RequestRecord<T>, "a field is a text, an integer, an enumeration, a record or a list");
        append_debug_text(out, v);
    }
}

template <auto Member>
void debug_member(const record_of<Member>& record, std::string& out) {
    append_debug(out, record.*Member);
}

template <class R>
void debug_masked(const R& /*record*/, std::string& out) {
    out.append("\"").append(logging::kRedacted).append("\"");
}

enum class Absent : std::uint8_t { Skip, Null, Fallback };

template <auto Member, Absent A>
Result<void> write_member(const record_of<Member>& record, const RequestField<record_of<Member>>& self, ParamWriter& out,
                          std::string_view suffix) {
    const auto& v = record.*Member;
    const ParamWriter::Key key{self.key, suffix};
    if constexpr (is_optional<std::remove_cvref_t<decltype(v)>>) {
        if (v) {
            write_value(out, key, *v);
        } else if constexpr (A == Absent::Null) {
            out.null(key);
        } else if constexpr (A == Absent::Fallback) {
            out.string(key, self.fallback);
        } else {
            out.absent(key);
        }
    } else {
        write_value(out, key, v);
    }
    return {};
}

template <class R>
Result<void> write_nothing(const R&, const RequestField<R>&, ParamWriter&, std::string_view) {
    return {};
}

template <class R>
void absent_key(const RequestField<R>& self, ParamWriter& out, std::string_view suffix) {
    out.absent({self.key, suffix});
}

template <class R>
void absent_nothing(const RequestField<R>&, ParamWriter&, std::string_view) {}

template <auto Member>
void absent_part(const RequestField<record_of<Member>>&, ParamWriter& out, std::string_view suffix) {
    using Part = typename models::detail::unwrap_optional<member_type<Member>>::type;
    static constexpr auto fields = Part::request_fields();
    for (const auto& f : fields) f.absent(f, out, suffix);
}

template <RequestRecord R>
constexpr bool fixed_keys() {
    constexpr auto fields = R::request_fields();
    return std::all_of(fields.begin(), fields.end(), [](const auto& f) { return f.fixed_keys; });
}

template <auto Member>
Result<void> write_part(const record_of<Member>& record, const RequestField<record_of<Member>>& self,
                        ParamWriter& out, std::string_view suffix) {
    const auto& v = record.*Member;
    if constexpr (is_optional<std::remove_cvref_t<decltype(v)>>) {
        if (!v) {
            self.absent(self, out, suffix);
            return {};
        }
        return write_into(*v, out, suffix);
    } else {
        return write_into(v, out, suffix);
    }
}

// Entry declarations name the element record they write and list its fields; one may refuse
// an element with `check`.
template <class E>
concept EntryDeclaration = requires {
    typename E::element;
    E::fields();
};

template <auto Member, EntryDeclaration E>
Result<void> write_indexed(const record_of<Member>& record, const RequestField<record_of<Member>>&, ParamWriter& out,
                           std::string_view /*suffix*/) {
    static constexpr auto entry_fields = E::fields();
    const auto& list = record.*Member;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& element = list[i];
        if constexpr (requires { E::check(element); }) {
            if (auto ok = E::check(element); !ok) return ok;
        }
        char digits[24];
        const std::string_view position(digits, std::to_chars(digits, digits + sizeof digits, i + 1).ptr);
        for (const auto& f : entry_fields) {
            if (auto ok = f.write(element, f, out, position); !ok) return ok;
        }
    }
    return {};
}

// A list's debug form: each element's debug text, or, for an element that is not a request
// record itself, the fields its entry declaration writes.
template <auto Member, EntryDeclaration E>
void debug_indexed(const record_of<Member>& record, std::string& out) {
    using Element = typename E::element;
    if constexpr (RequestRecord<Element>) {
        append_debug(out, record.*Member);
    } else {
        static constexpr auto entry_fields = E::fields();
        out.push_back('[');
        bool first_element = true;
        for (const auto& element : record.*Member) {
            out.append(first_element ? "{ " : ", { ");
            first_element = false;
            bool first = true;
            for (const auto& f : entry_fields) {
                out.append(first ? "" : ", ").append(f.name).append(": ");
                first = false;
                f.debug(element, out);
            }
            out.append(" }");
        }
        out.push_back(']');
    }
}

}  // namespace request_detail

// The field builders of request declarations.
namespace request {

template <auto Member>
constexpr auto field(std::string_view name, std::string_view key) {
    using R = request_detail::record_of<Member>;
    const bool secret = logging::is_secret_key(key);
    return RequestField<R>{name, key, {}, &request_detail::write_member<Member, request_detail::Absent::Skip>,
                           secret ? &request_detail::debug_masked<R> : &request_detail::debug_member<Member>,
                           &request_detail::absent_key<R>};
}

template <auto Member>
constexpr auto nullable(std::string_view name, std::string_view key) {
    using R = request_detail::record_of<Member>;
    static_assert(request_detail::is_optional<request_detail::member_type<Member>>, "a nullable field is optional");
    return RequestField<R>{name, key, {}, &request_detail::write_member<Member, request_detail::Absent::Null>,
                           &request_detail::debug_member<Member>, &request_detail::absent_key<R>};
}

template <auto Member>
constexpr auto or_text(std::string_view name, std::string_view key, std::string_view fallback) {
    using R = request_detail::record_of<Member>;
    static_assert(std::same_as<request_detail::member_type<Member>, std::optional<std::string>>,
                  "or_text gives an optional text its fallback");
    return RequestField<R>{name, key, fallback, &request_detail::write_member<Member, request_detail::Absent::Fallback>,
                           &request_detail::debug_member<Member>, &request_detail::absent_key<R>};
}

template <auto Member>
constexpr auto unwritten(std::string_view name) {
    using R = request_detail::record_of<Member>;
    return RequestField<R>{name, {}, {}, &request_detail::write_nothing<R>, &request_detail::debug_member<Member>,
                           &request_detail::absent_nothing<R>};
}

template <auto Member>
constexpr auto part(std::string_view name) {
    using R = request_detail::record_of<Member>;
    using Part = typename models::detail::unwrap_optional<request_detail::member_type<Member>>::type;
    return RequestField<R>{name,
                           {},
                           {},
                           &request_detail::write_part<Member>,
                           &request_detail::debug_member<Member>,
                           &request_detail::absent_part<Member>,
                           request_detail::fixed_keys<Part>()};
}

template <auto Member, request_detail::EntryDeclaration E>
constexpr auto indexed(std::string_view name) {
    using R = request_detail::record_of<Member>;
    static_assert(std::same_as<request_detail::member_type<Member>, std::vector<typename E::element>>,
                  "an indexed field is a list of its entry declaration's elements");
    return RequestField<R>{name,
                           {},
                           {},
                           &request_detail::write_indexed<Member, E>,
                           &request_detail::debug_indexed<Member, E>,
                           &request_detail::absent_nothing<R>,
                           false};
}

}  // namespace request

template <RequestRecord R>
Result<void> write_into(const R& record, ParamWriter& out, std::string_view suffix) {
    static constexpr auto fields = R::request_fields();
    for (const auto& f : fields) {
        if (auto ok = f.write(record, f, out, suffix); !ok) return ok;
    }
    return {};
}

namespace request_detail {

// The order of a record's keys, from its first writing.
template <RequestRecord R>
const ParamWriter::Plan& plan_of(const R& record) {
    static const ParamWriter::Plan plan = [&] {
        std::vector<std::string_view> keys;
        ParamWriter recorder(&keys);
        (void)write_into(record, recorder);
        return ParamWriter::Plan(std::move(keys));
    }();
    return plan;
}

}  // namespace request_detail

template <RequestRecord R>
Result<std::string> param_text(const R& record) {
    if constexpr (request_detail::fixed_keys<R>()) {
        ParamWriter writer(request_detail::plan_of(record));
        if (auto ok = write_into(record, writer); !ok) return std::unexpected(std::move(ok.error()));
        return writer.text();
    } else {
        ParamWriter writer;
        if (auto ok = write_into(record, writer); !ok) return std::unexpected(std::move(ok.error()));
        return writer.text();
    }
}

template <RequestRecord R>
void append_debug_text(std::string& out, const R& record) {
    static constexpr auto fields = R::request_fields();
    out.append(R::record_name);
    if (fields.empty()) return;
    out.append(" { ");
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out.append(", ");
        first = false;
        out.append(f.name).append(": ");
        f.debug(record, out);
    }
    out.append(" }");
}

}  // namespace sdk_core::tavik::models

#include "json/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "json/document.hpp"
#include "text/utf8.hpp"

namespace sdk_core::json {
namespace {

// The library's own writer for one value: the text every shortcut below must equal.
void serialize(std::string& out, const Value& value) {
    using Adapter = nlohmann::detail::output_string_adapter<char, std::string>;
    using Serializer = nlohmann::detail::serializer<Value>;
    Adapter adapter(out);
    // The writer wants a shared handle to its output; this one owns nothing (no allocation):
    // the adapter lives on this stack frame for the whole write.
    const nlohmann::detail::output_adapter_t<char> handle(std::shared_ptr<void>(), &adapter);
    Serializer(handle, ' ', Value::error_handler_t::replace).dump(value, false, false, 0);
}

// A string that needs no escape and no replacement is written as it is: no control character,
// quotation mark or reverse solidus, and valid UTF-8.
bool plain_string(std::string_view s) noexcept {
    const std::size_t run = s.size() >= 8 ? plain_run_end(s, 0) : 0;  // long texts eight bytes at a time
    if (run == s.size()) return true;
    bool ascii = true;
    for (const char c : s.substr(run)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == '"' || b == '\\') return false;
        ascii = ascii && b < 0x80;
    }
    return ascii || text::is_valid_utf8(s);
}

void write_string(std::string& out, std::string_view s) {
    if (!plain_string(s)) {
        serialize(out, Value(std::string(s)));
        return;
    }
    out += '"';
    out += s;
    out += '"';
}

template <class Integer>
void write_integer(std::string& out, Integer n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// Containers, texts and integers are written here directly; the depth is bounded by the reader
// (and by whoever builds a value in code). Doubles and anything unusual go to the library.
void write_value(std::string& out, const Value& value) {
    switch (value.type()) {
        case Value::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
                if (!first) out += ',';
                first = false;
                write_string(out, key);
                out += ':';
                write_value(out, member);
            }
            out += '}';
            return;
        }
        case Value::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value.get_ref<const Value::array_t&>()) {
                if (!first) out += ',';
                first = false;
                write_value(out, element);
            }
            out += ']';
            return;
        }
        case Value::value_t::string: write_string(out, value.get_ref<const std::string&>()); return;
        case Value::value_t::number_integer: write_integer(out, value.get<std::int64_t>()); return;
        case Value::value_t::number_unsigned: write_integer(out, value.get<std::uint64_t>()); return;
        case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Value::value_t::null: out += "null"; return;
        default: serialize(out, value); return;
    }
}

// A document's strings are valid UTF-8 (its reader refuses anything else): only the characters
// that need an escape send one to the library.
bool needs_escape(std::string_view s) noexcept {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == '"' || b == '\\') return true;
    }
    return false;
}

// `plain`: the string was read without escapes, so it holds none of those characters (the reader
// refuses them bare) and needs no look.
void write_read_string(std::string& out, std::string_view s, bool plain = false) {
    if (!plain && needs_escape(s)) {
        serialize(out, Value(std::string(s)));
        return;
    }
    out += '"';
    out += s;
    out += '"';
}

// A member's key and its colon; a plain key in one append.
void write_read_key(std::string& out, std::string_view key, bool plain) {
    if (!plain && needs_escape(key)) {
        write_read_string(out, key);
        out += ':';
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + key.size() + 3);
    char* to = out.data() + at;
    to[0] = '"';
    std::memcpy(to + 1, key.data(), key.size());
    to[key.size() + 1] = '"';
    to[key.size() + 2] = ':';
}

// Whether the string at `index` lies in the text as it was read, free of escapes.
bool read_plain(const Document& document, std::uint32_t index) noexcept { return !document.slot(index).flag; }

// Writes every value as it is.
struct ShowAll {
    static constexpr bool hidden(std::string_view) noexcept { return false; }
    std::string_view instead;
};

// Writes the value of each member whose key `hidden` names as the text `instead`.
struct HideSome {
    bool (*hidden)(std::string_view key) noexcept;
    std::string_view instead;
};

// A double as the library writes it (its shortest round-trip digits), without building its writer.
void write_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 64> digits;  // the library's own buffer size for one number
    char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), end);
}

// As write_value, in the tree's key order; recursion is bounded by the reader's depth limit.
template <class Hide>
void write_node(std::string& out, Node node, const Hide& hide) {
    using K = Node::Kind;
    switch (node.kind()) {
        case K::Object: {
            out += '{';
            bool first = true;
            node.each_entry([&](std::string_view key, Node member) {
                if (!first) out += ',';
                first = false;
                // An entry is two slots: the key's, then its value's.
                write_read_key(out, key, read_plain(node.document(), member.index() - 1));
                if (hide.hidden(key)) {
                    write_read_string(out, hide.instead);
                } else {
                    write_node(out, member, hide);
                }
                return true;
            });
            out += '}';
            return;
        }
        case K::Array: {
            out += '[';
            bool first = true;
            node.each_element([&](Node element) {
                if (!first) out += ',';
                first = false;
                write_node(out, element, hide);
                return true;
            });
            out += ']';
            return;
        }
        case K::String: write_read_string(out, node.text(), read_plain(node.document(), node.index())); return;
        case K::Signed: write_integer(out, node.signed_value()); return;
        case K::Unsigned: write_integer(out, node.unsigned_value()); return;
        case K::True: out += "true"; return;
        case K::False: out += "false"; return;
        case K::Null: out += "null"; return;
        case K::Double: write_double(out, node.double_value()); return;
    }
}

}  // namespace

void write_to(std::string& out, Node node) { write_node(out, node, ShowAll{}); }

std::string write(Node node) {
    std::string out;
    write_node(out, node, ShowAll{});
    return out;
}

void write_masked_to(std::string& out, Node node, bool (*hidden)(std::string_view key) noexcept,
                     std::string_view instead) {
    write_node(out, node, HideSome{hidden, instead});
}

void write_to(std::string& out, const Value& value) { write_value(out, value); }

std::string write(const Value& value) {
    std::string out;
    write_to(out, value);
    return out;
}

namespace {
// The room a usual request's members take: its keys and values, and their places.
constexpr std::size_t kUsualBytes = 768;
constexpr std::size_t kUsualMembers = 32;
}  // namespace

ObjectWriter::Plan::Plan(std::vector<std::string_view> keys) : keys_(std::move(keys)) {
    std::vector<std::uint32_t> order(keys_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    for (std::size_t i = 0; i < order.size();) {
        std::size_t end = i + 1;
        while (end < order.size() && keys_[order[end]] == keys_[order[i]]) ++end;
        const auto first = static_cast<std::uint32_t>(occurrences_.size());
        for (std::size_t k = end; k > i; --k) occurrences_.push_back(order[k - 1]);
        const auto text_at = static_cast<std::uint32_t>(texts_.size());
        write_string(texts_, keys_[order[i]]);
        texts_ += ':';
        groups_.push_back({first, static_cast<std::uint32_t>(end - i), text_at,
                           static_cast<std::uint32_t>(texts_.size() - text_at)});
        i = end;
    }
}

ObjectWriter::ObjectWriter()
    : arena_(room_.data(), room_.size()), bytes_(&arena_), members_(&arena_), held_(&arena_) {
    bytes_.reserve(kUsualBytes);
    members_.reserve(kUsualMembers);
}

// Written values (numbers, escaped texts) and the held values take the room members would.
ObjectWriter::ObjectWriter(const Plan& plan)
    : arena_(room_.data(), room_.size()), bytes_(&arena_), members_(&arena_), plan_(&plan), held_(&arena_) {
    bytes_.reserve(kUsualBytes / 4);
    held_.reserve(plan.keys_.size());
}

ObjectWriter::ObjectWriter(std::vector<std::string_view>* keys) : ObjectWriter() { recorded_ = keys; }

// What was held goes in as members, as if written without a plan.
void ObjectWriter::leave_plan() {
    const Plan& plan = *plan_;
    plan_ = nullptr;
    const std::pmr::vector<Held> held = std::move(held_);
    held_.clear();
    const std::string written(bytes_);
    bytes_.clear();
    for (std::size_t i = 0; i < held.size(); ++i) {
        const Held& h = held[i];
        switch (h.kind) {
            case Held::Kind::Absent: break;
            case Held::Kind::Text: string(plan.keys_[i], {h.data, h.size}); break;
            case Held::Kind::Raw: raw(plan.keys_[i], {h.data, h.size}); break;
            case Held::Kind::Written: raw(plan.keys_[i], std::string_view(written).substr(h.at, h.size)); break;
        }
    }
}

void ObjectWriter::absent(const Key& key) {
    note(key);
    if (follows(key)) hold({Held::Kind::Absent, nullptr, 0, 0});
}

void ObjectWriter::add_key(const Key& key) {
    const std::size_t at = bytes_.size();
    bytes_.append(key.name).append(key.suffix);
    const std::string_view text = std::string_view(bytes_).substr(at);
    const std::uint64_t prefix = key_prefix(text);
    if (!members_.empty()) {
        const Member& last = members_.back();
        if (!key_less(last.prefix, key_of(last), prefix, text)) sorted_ = false;
    }
    plain_keys_ = plain_keys_ && plain_string(text);
    Member& added = members_.emplace_back();
    added.prefix = prefix;
    added.key_at = at;
    added.key_size = text.size();
    added.value_at = bytes_.size();
    added.value_size = 0;
}

void ObjectWriter::end_value() { members_.back().value_size = bytes_.size() - members_.back().value_at; }

void ObjectWriter::string(const Key& key, std::string_view value) {
    note(key);
    if (follows(key)) {
        if (plain_string(value)) {
            hold({Held::Kind::Text, value.data(), 0, value.size()});
        } else {
            const std::size_t at = bytes_.size();
            std::string escaped;
            write_string(escaped, value);
            bytes_ += escaped;
            hold({Held::Kind::Written, nullptr, at, escaped.size()});
        }
        return;
    }
    add_key(key);
    if (plain_string(value)) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + value.size() + 2);
        char* p = bytes_.data() + at;
        *p = '"';
        std::memcpy(p + 1, value.data(), value.size());
        p[value.size() + 1] = '"';
    } else {
        std::string escaped;
        write_string(escaped, value);
        bytes_ += escaped;
    }
    end_value();
}

void ObjectWriter::integer(const Key& key, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    note(key);
    if (follows(key)) {
        const std::size_t at = bytes_.size();
        bytes_.append(digits, end);
        hold({Held::Kind::Written, nullptr, at, static_cast<std::size_t>(end - digits)});
        return;
    }
    add_key(key);
    bytes_.append(digits, end);
    end_value();
}

void ObjectWriter::null(const Key& key) { raw(key, "null"); }

void ObjectWriter::raw(const Key& key, std::string_view json_text) {
    note(key);
    if (follows(key)) {
        hold({Held::Kind::Raw, json_text.data(), 0, json_text.size()});
        return;
    }
    add_key(key);
    bytes_ += json_text;
    end_value();
}

// Each distinct key of the plan with the value of its last member written.
void ObjectWriter::write_planned(std::string& out) {
    const Plan& plan = *plan_;
    std::pmr::vector<const Held*> kept(plan.groups_.size(), nullptr, &arena_);
    std::size_t size = 2;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Plan::Group& g = plan.groups_[i];
        for (std::uint32_t k = g.first; k < g.first + g.count; ++k) {
            const Held& h = held_[plan.occurrences_[k]];
            if (h.kind == Held::Kind::Absent) continue;
            kept[i] = &h;
            size += g.text_size + h.size + (h.kind == Held::Kind::Text ? 3 : 1);
            break;
        }
    }
    if (size > 2) --size;  // one comma fewer than members
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + size, [&](char* text, std::size_t) {
        char* p = text + at;
        *p++ = '{';
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const Held* h = kept[i];
            if (h == nullptr) continue;
            const Plan::Group& g = plan.groups_[i];
            if (p != text + at + 1) *p++ = ',';
            std::memcpy(p, plan.texts_.data() + g.text_at, g.text_size);
            p += g.text_size;
            const char* value = h->kind == Held::Kind::Written ? bytes_.data() + h->at : h->data;
            if (h->kind == Held::Kind::Text) *p++ = '"';
            if (h->size > 0) std::memcpy(p, value, h->size);
            p += h->size;
            if (h->kind == Held::Kind::Text) *p++ = '"';
        }
        *p = '}';
        return at + size;
    });
}

void ObjectWriter::write_to(std::string& out) {
    if (plan_ != nullptr && held_.size() != plan_->keys_.size()) leave_plan();
    if (plan_ != nullptr) {
        write_planned(out);
        return;
    }
    if (!sorted_) {
        // Equal keys stay in writing order (their places break the tie), so the last is the one kept.
        std::sort(members_.begin(), members_.end(), [this](const Member& a, const Member& b) {
            if (key_less(a.prefix, key_of(a), b.prefix, key_of(b))) return true;
            return key_equal(a.prefix, key_of(a), b.prefix, key_of(b)) && a.key_at < b.key_at;
        });
        sorted_ = true;
    }
    // Of a repeated key, the last member.
    const auto kept = [this](std::size_t i) {
        return i + 1 == members_.size() || !key_equal(members_[i].prefix, key_of(members_[i]), members_[i + 1].prefix,
                                                      key_of(members_[i + 1]));
    };
    if (!plain_keys_) {
        out += '{';
        bool first = true;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (!kept(i)) continue;
            if (!first) out += ',';
            first = false;
            write_string(out, key_of(members_[i]));
            out += ':';
            out.append(bytes_.data() + members_[i].value_at, members_[i].value_size);
        }
        out += '}';
        return;
    }
    // Keys that need no escape: the text's length is known, and it is copied in place.
    std::size_t size = 2;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (kept(i)) size += members_[i].key_size + members_[i].value_size + 4;
    }
    if (size > 2) --size;  // one comma fewer than members
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + size, [&](char* text, std::size_t) {
        char* p = text + at;
        *p++ = '{';
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (!kept(i)) continue;
            const Member& m = members_[i];
            if (p != text + at + 1) *p++ = ',';
            *p++ = '"';
            std::memcpy(p, bytes_.data() + m.key_at, m.key_size);
            p += m.key_size;
            *p++ = '"';
            *p++ = ':';
            std::memcpy(p, bytes_.data() + m.value_at, m.value_size);
            p += m.value_size;
        }
        *p = '}';
        return at + size;
    });
}

std::string ObjectWriter::text() {
    std::string out;
    write_to(out);
    return out;
}

}  // namespace sdk_core::json

// A JSON text read once into one flat array of slots (a tape): each value is one slot, a
// container's members follow it in order, strings point into the text (or, when they hold
// escapes, into one buffer of their decoded bytes). The slots, the text and all else a document
// holds lie in one block of memory: one allocation a document, freed at once. (The reading
// itself works in room its thread keeps from one reading to the next.)
//
// The rules are the reader's (reader.hpp): the same texts are refused with the same errors,
// numbers keep the same three kinds, and an object is seen as the tree sees it: its entries in
// ascending byte order of their keys, a repeated key keeping its last value.
#pragma once

#include <cstddef>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error.hpp"
#include "json/json.hpp"

namespace sdk_core::json {

class Document;

// The end of the run of bytes from `at` that a string holds as they are: printable ASCII other
// than the quotation mark and the reverse solidus. Eight bytes at a time while they last.
inline std::size_t plain_run_end(std::string_view s, std::size_t at) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (at + 8 <= s.size()) {
        std::uint64_t x = 0;
        std::memcpy(&x, s.data() + at, 8);
        const std::uint64_t quote = x ^ (ones * '"');
        const std::uint64_t solidus = x ^ (ones * '\\');
        // A high bit of each: a zero byte (the quotation mark, the reverse solidus), a byte below
        // 0x20, or a byte of 0x80 and above.
        const std::uint64_t stop = ((quote - ones) & ~quote) | ((solidus - ones) & ~solidus) | (x - ones * 0x20) | x;
        if ((stop & highs) != 0) break;
        at += 8;
    }
    while (at < s.size()) {
        const auto b = static_cast<unsigned char>(s[at]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++at;
    }
    return at;
}

// The first eight bytes of a key as one number (zeros past its end): keys whose prefixes differ
// are ordered as their prefixes are, so most key comparisons need no byte loop.
[[nodiscard]] constexpr std::uint64_t key_prefix(std::string_view key) noexcept {
    if !consteval {
        if (key.size() >= 8) {
            std::uint64_t v = 0;
            std::memcpy(&v, key.data(), 8);
            return std::byteswap(v);  // the first byte most significant
        }
    }
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        p = (p << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0U);
    }
    return p;
}
// Byte order of keys, through their prefixes: two keys of up to eight bytes with the same prefix
// differ only by zero bytes at their ends, so the shorter comes first.
[[nodiscard]] constexpr bool key_less(std::uint64_t pa, std::string_view a, std::uint64_t pb,
                                      std::string_view b) noexcept {
    if (pa != pb) return pa < pb;
    if (a.size() <= 8 && b.size() <= 8) return a.size() < b.size();
    return a < b;
}
[[nodiscard]] constexpr bool key_equal(std::uint64_t pa, std::string_view a, std::uint64_t pb,
                                       std::string_view b) noexcept {
    return pa == pb && a.size() == b.size() && (a.size() <= 8 || a == b);
}

// One value of a document: a view, valid while the document lives and is not moved.
class Node {
public:
    enum class Kind : std::uint8_t { Null, False, True, Unsigned, Signed, Double, String, Array, Object };

    Node(const Document& document, std::uint32_t index) noexcept : doc_(&document), index_(index) {}

    [[nodiscard]] Kind kind() const noexcept;
    [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
    [[nodiscard]] bool is_boolean() const noexcept { return kind() == Kind::False || kind() == Kind::True; }
    [[nodiscard]] bool is_string() const noexcept { return kind() == Kind::String; }
    [[nodiscard]] bool is_array() const noexcept { return kind() == Kind::Array; }
    [[nodiscard]] bool is_object() const noexcept { return kind() == Kind::Object; }
    [[nodiscard]] bool is_structured() const noexcept { return is_array() || is_object(); }

    // The value of its kind; asking for another kind is a fault of the caller.
    [[nodiscard]] std::uint64_t unsigned_value() const noexcept;
    [[nodiscard]] std::int64_t signed_value() const noexcept;
    [[nodiscard]] double double_value() const noexcept;
    [[nodiscard]] std::string_view text() const noexcept;  // a string's decoded bytes

    // Arrays: the number of elements, and element k (k < size()).
    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] Node element(std::size_t k) const noexcept;
    // Arrays: calls f(Node) for each element in order while f returns true; false when f stopped.
    template <class F>
    bool each_element(F&& f) const;
    // Objects: calls f(std::string_view key, Node value) for each entry in ascending key order
    // (a repeated key once, with its last value) while f returns true; false when f stopped.
    template <class F>
    bool each_entry(F&& f) const;
    // Objects: the value of `key` (its last, when repeated); none for other nodes.
    [[nodiscard]] std::optional<Node> find(std::string_view key) const;

    // The value as a tree, for the few values that are passed on whole.
    [[nodiscard]] Value to_value() const;

    [[nodiscard]] const Document& document() const noexcept { return *doc_; }
    [[nodiscard]] std::uint32_t index() const noexcept { return index_; }

private:
    const Document* doc_;
    std::uint32_t index_;
};

class Document {
public:
    struct Slot {
        Node::Kind kind;
        bool flag = false;        // strings: in the decoded buffer; objects: keys strictly ascending
        std::uint32_t count = 0;  // strings: length; containers: members (an entry is two slots)
        union {
            std::uint64_t u;
            std::int64_t i;
            double d;
            // strings: [0] the start in the text or the buffer; containers: [0] the slot just
            // past the last member, and for an object whose keys are not in order, [1] where its
            // key order starts in the document's list of key orders
            std::array<std::uint32_t, 2> at;
        };
    };

    // A document holding the single value null (no allocation).
    Document() noexcept;
    // The tree's value read again from its text (tests, and values built in code).
    Document(const Value& value);  // NOLINT(google-explicit-constructor): a tree stands for its reading
    Document(const Document& other);
    Document(Document&& other) noexcept;
    Document& operator=(const Document& other);
    Document& operator=(Document&& other) noexcept;
    ~Document() = default;

    // Reads a whole text: one value, with only whitespace around it.
    [[nodiscard]] static Result<Document> parse(std::string_view text);
    // Reads the first value of a text (whitespace allowed before it); the document keeps the text
    // up to the value's end, and `end` is the offset just past it in `text`.
    [[nodiscard]] static Result<Document> parse_prefix(std::string_view text, std::size_t* end = nullptr);

    [[nodiscard]] Node root() const noexcept { return Node(*this, 0); }
    operator Node() const noexcept { return root(); }  // NOLINT(google-explicit-constructor)

    // The text the document was read from (for a prefix, up to the value's end).
    [[nodiscard]] std::string_view text() const noexcept { return text_; }

    [[nodiscard]] const Slot& slot(std::uint32_t index) const noexcept { return slots_[index]; }
    // The slot just past the value at `index` and all it holds.
    [[nodiscard]] std::uint32_t after(std::uint32_t index) const noexcept {
        const Slot& s = slots_[index];
        return s.kind == Node::Kind::Array || s.kind == Node::Kind::Object ? s.at[0] : index + 1;
    }
    [[nodiscard]] std::string_view string_at(std::uint32_t index) const noexcept {
        const Slot& s = slots_[index];
        return std::string_view((s.flag ? decoded_ : text_).data() + s.at[0], s.count);
    }
    // An object not in key order: the key slots of its entries in key order, a repeated key once
    // (its last entry). Worked out once, as the object is read.
    [[nodiscard]] std::span<const std::uint32_t> key_order(std::uint32_t index) const noexcept {
        const Slot& s = slots_[index];
        return std::span<const std::uint32_t>(key_orders_ + s.at[1] + 1, key_orders_[s.at[1]]);
    }

    // Same values (compared as trees: key order and spacing of the texts do not matter).
    friend bool operator==(const Document& a, const Document& b);

private:
    friend class DocumentReader;
    struct Reading;
    static Result<Document> read(std::string_view text, bool whole, std::size_t* end);
    // Takes a finished reading into a block of its own; `text` is the part of the text it keeps.
    void take(const Reading& reading, std::string_view text);
    // Points the views into `block_`, laid out as `take` lays it out for these sizes.
    void point_into_block(std::size_t text_size, std::size_t decoded_size) noexcept;

    // slots, then key orders, then the text, then the decoded strings
    std::unique_ptr<std::byte[]> block_;
    std::size_t block_size_ = 0;      // in use
    std::size_t block_capacity_ = 0;  // allocated: a copy assigned into a kept document reuses it
    const Slot* slots_;
    const std::uint32_t* key_orders_ = nullptr;  // of each object not in key order: a length, then key slots
    std::string_view text_;
    std::string_view decoded_;  // strings with escapes, decoded
    std::size_t slot_count_ = 1;
    std::size_t order_count_ = 0;
};

// The compact text of a node, byte for byte as json::write gives for its tree.
void write_to(std::string& out, Node node);
[[nodiscard]] std::string write(Node node);

inline Node::Kind Node::kind() const noexcept { return doc_->slot(index_).kind; }
inline std::uint64_t Node::unsigned_value() const noexcept { return doc_->slot(index_).u; }
inline std::int64_t Node::signed_value() const noexcept { return doc_->slot(index_).i; }
inline double Node::double_value() const noexcept { return doc_->slot(index_).d; }
inline std::string_view Node::text() const noexcept { return doc_->string_at(index_); }
inline std::size_t Node::size() const noexcept { return doc_->slot(index_).count; }

inline Node Node::element(std::size_t k) const noexcept {
    std::uint32_t at = index_ + 1;
    for (; k > 0; --k) at = doc_->after(at);
    return Node(*doc_, at);
}

template <class F>
bool Node::each_element(F&& f) const {
    const std::uint32_t end = doc_->slot(index_).at[0];
    for (std::uint32_t at = index_ + 1; at < end; at = doc_->after(at)) {
        if (!f(Node(*doc_, at))) return false;
    }
    return true;
}

template <class F>
bool Node::each_entry(F&& f) const {
    const Document::Slot& s = doc_->slot(index_);
    if (!s.flag) {
        for (const std::uint32_t key : doc_->key_order(index_)) {
            if (!f(doc_->string_at(key), Node(*doc_, key + 1))) return false;
        }
        return true;
    }
    for (std::uint32_t at = index_ + 1; at < s.at[0]; at = doc_->after(at + 1)) {
        if (!f(doc_->string_at(at), Node(*doc_, at + 1))) return false;
    }
    return true;
}

}  // namespace sdk_core::json

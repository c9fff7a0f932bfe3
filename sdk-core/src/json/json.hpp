// The JSON tree used across the core, and the one writer of the project's JSON text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sdk_core::json {

// Objects keep their keys in ascending byte order; numbers keep three kinds
// (non-negative integer, negative integer, double).
using Value = nlohmann::json;

// Compact text: keys in ascending byte order, no whitespace, only the escapes JSON
// requires, non-ASCII written as UTF-8. Invalid UTF-8 in a string is written as U+FFFD.
[[nodiscard]] std::string write(const Value& value);
// The same text appended to `out`, with no text of its own in between.
void write_to(std::string& out, const Value& value);

class Node;
// The compact text of a document's node, as its write_to gives it, appended to `out`, except that
// the value of every member whose key `hidden` names, at any depth, is written as the string
// `instead`: one pass, and the document is not changed.
void write_masked_to(std::string& out, Node node, bool (*hidden)(std::string_view key) noexcept,
                     std::string_view instead);

// An object written member by member in any order, and then out as the writer writes an object:
// keys in ascending byte order, a key written again keeping its last value. Its members are kept
// on the writer itself (on the stack) up to a usual request's; only a larger one (a batch) takes
// room from the heap.
//
// A writing that gives the same keys in the same order every time (a request record's, its
// absent members told with `absent`) can follow a plan made once from its keys: the writer then
// keeps each value in its key's place and writes the object in the plan's order, sorting
// nothing. Its text is the same.
class ObjectWriter {
public:
    // A member's key: its name followed by a suffix (an entry's position in a list, say).
    struct Key {
        Key(std::string_view name_, std::string_view suffix_ = {}) noexcept  // NOLINT(google-explicit-constructor)
            : name(name_), suffix(suffix_) {}
        Key(const char* name_) noexcept : name(name_) {}  // NOLINT(google-explicit-constructor)
        std::string_view name;
        std::string_view suffix;
    };

    // The keys of one writing, in writing order (absent ones too), and the order in which the
    // object writes them. The texts of the keys must outlive the plan.
    class Plan {
    public:
        explicit Plan(std::vector<std::string_view> keys);

    private:
        friend class ObjectWriter;
        struct Group {  // one distinct key
            std::uint32_t first, count;          // its places in `occurrences_`
            std::uint32_t text_at, text_size;    // its `"key":` in `texts_`
        };
        std::vector<std::string_view> keys_;      // writing order
        std::vector<std::uint32_t> occurrences_;  // each group's places in the writing, last first
        std::vector<Group> groups_;               // ascending key order
        std::string texts_;
    };

    ObjectWriter();
    // Follows `plan` for as long as the keys given are the plan's, in its order; a writing that
    // leaves it goes on as any other. Texts given as values must outlive the writer.
    explicit ObjectWriter(const Plan& plan);
    // Records the name of every key given, absent ones too, in `keys` (for a plan).
    explicit ObjectWriter(std::vector<std::string_view>* keys);
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    void string(const Key& key, std::string_view value);
    void integer(const Key& key, std::int64_t value);
    void null(const Key& key);
    // A value given as its compact text, as this writer writes it.
    void raw(const Key& key, std::string_view json_text);
    // A member not written this time (it has its place in a plan).
    void absent(const Key& key);

    // Appends the object's text to `out`.
    void write_to(std::string& out);
    [[nodiscard]] std::string text();

private:
    struct Member {
        std::uint64_t prefix;  // of the key, for its order (key_prefix)
        std::size_t key_at, key_size, value_at, value_size;
    };
    // A value kept in its place while the writer follows its plan.
    struct Held {
        enum class Kind : std::uint8_t { Absent, Text, Raw, Written };
        Kind kind;
        const char* data;  // Text (unquoted), Raw; Written values lie in `bytes_` from `at`
        std::size_t at, size;
    };
    [[nodiscard]] bool follows(const Key& key) {
        if (plan_ == nullptr) return false;
        if (held_.size() < plan_->keys_.size() && key.suffix.empty()) {
            const std::string_view next = plan_->keys_[held_.size()];
            if ((key.name.data() == next.data() && key.name.size() == next.size()) || key.name == next) return true;
        }
        leave_plan();
        return false;
    }
    void hold(const Held& held) { held_.push_back(held); }
    void leave_plan();
    void write_planned(std::string& out);
    void note(const Key& key) {
        if (recorded_ != nullptr) recorded_->push_back(key.name);
    }
    void add_key(const Key& key);
    void end_value();
    [[nodiscard]] std::string_view key_of(const Member& m) const noexcept {
        return {bytes_.data() + m.key_at, m.key_size};
    }

    std::array<std::byte, 2560> room_;
    std::pmr::monotonic_buffer_resource arena_;
    std::pmr::string bytes_;  // raw keys and written values, in writing order
    std::pmr::vector<Member> members_;
    bool sorted_ = true;      // keys written in strictly ascending order so far
    bool plain_keys_ = true;  // no key needs an escape
    const Plan* plan_ = nullptr;  // while the writing follows it
    std::pmr::vector<Held> held_;  // by the plan's places
    std::vector<std::string_view>* recorded_ = nullptr;
};

}  // namespace sdk_core::json

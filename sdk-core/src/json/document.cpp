/*
 * Reads strict JSON into a Document: one allocated block holding a flat array of slots, the key
 * orders of objects whose keys did not come in order, the text, and the decoded strings.
 * Document::read clears a thread-local Reading, and DocumentReader fills it without recursion. On
 * closing a container the reader records the slot after its last descendant and, for an object
 * whose keys were out of order, a sorted key list. take then copies everything into the block, and
 * point_into_block aims the views at it. A default or moved-from Document is the single shared
 * null slot.
 */
#include "json/document.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/reader.hpp"
#include "text/utf8.hpp"

namespace sdk_core::json {
namespace {

using Kind = Node::Kind;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Gives the value of one hex digit in either case, or -1 for anything else, which read_hex4
// reports as an invalid escape.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For a number text that the double conversion found out of range: true when its magnitude is
// too large (an error), false when it is too small (it reads as zero).
bool magnitude_too_large(std::string_view text) noexcept {
    // Finds the power of ten of the first significant digit: above 0 means too large, otherwise
    // too small. "1e400" gives 400, "0.001e-400" gives -403, "12.5e-400" gives -399.
    std::size_t i = 0;
    if (text[i] == '-') ++i;
    const std::size_t int_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::string_view int_part = text.substr(int_start, i - int_start);
    std::string_view frac;
    if (i < text.size() && text[i] == '.') {
        const std::size_t start = ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        frac = text.substr(start, i - start);
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        // read_number already accepted this text, so a digit follows the e and any sign.
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            // Digits stop adding once the exponent passes 10^12, so a huge exponent cannot
            // overflow; at that size only its sign matters.
            if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    std::int64_t first_digit_power = 0;
    // JSON allows no leading zeros, so an integer part other than "0" starts with its first
    // significant digit.
    if (int_part != "0") {
        first_digit_power = static_cast<std::int64_t>(int_part.size()) - 1 + exponent;
    } else {
        const auto z = frac.find_first_not_of('0');
        // A mantissa with no nonzero digit reads as zero, whatever the exponent.
        if (z == std::string_view::npos) return false;
        first_digit_power = -static_cast<std::int64_t>(z) - 1 + exponent;
    }
    return first_digit_power > 0;
}

}  // namespace

// The room one reading works in: its thread keeps it for the next, so that reading a usual
// message allocates nothing but the document's block.
struct Document::Reading {
    // A container still open on the reader's stack. last_key can use 0 for "none" because slot 0
    // always holds the outermost value, never a key.
    struct Open {
        std::uint32_t slot;
        std::uint32_t last_key = 0;  // objects: the slot of the key read last (0: none yet)
    };
    // An object's key as order_keys sorts it: its key_prefix, its text and its key slot.
    struct Key {
        std::uint64_t prefix;
        std::string_view text;
        std::uint32_t slot;
    };
    // slots holds values in reading order; key_orders holds, for each unordered object, a count
    // followed by that many key slots; decoded holds the strings that had escapes.
    std::vector<Slot> slots;
    std::vector<std::uint32_t> key_orders;
    std::string decoded;
    std::vector<Open> stack;
    std::vector<Key> keys;  // an object's keys while they are put in order

    // Keeps the capacity, so the next reading on this thread can reuse it.
    void clear() noexcept {
        slots.clear();
        key_orders.clear();
        decoded.clear();
        stack.clear();
        keys.clear();
    }
    // What a large reading took is given back rather than kept by the thread.
    void trim() noexcept {
        constexpr std::size_t kept_slots = 8192;  // about 200 KB
        // Swapping with an empty container frees the storage, which clear alone would keep.
        if (slots.capacity() > kept_slots) std::vector<Slot>().swap(slots);
        if (key_orders.capacity() > kept_slots) std::vector<std::uint32_t>().swap(key_orders);
        if (decoded.capacity() > kept_slots * sizeof(Slot)) std::string().swap(decoded);
        if (stack.capacity() > kept_slots / 8) std::vector<Open>().swap(stack);
        if (keys.capacity() > kept_slots / 8) std::vector<Key>().swap(keys);
    }
};

// The strict reader, writing slots. Iterative, so the depth of the input costs heap, not stack.
class DocumentReader {
public:
    // The reader only views the text, so the text must outlive it; slots are appended to out.
    DocumentReader(std::string_view text, Document::Reading& out) : s_(text), r_(out) {}

    bool read_value();

    void skip_whitespace() noexcept {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }
    [[nodiscard]] bool at_end() const noexcept { return pos_ >= s_.size(); }
    [[nodiscard]] std::size_t position() const noexcept { return pos_; }

    // Records the reason and returns false, so callers can write return fail(...); pos_ stays
    // where the problem was found.
    bool fail(std::string_view what) {
        what_ = what;
        return false;
    }

    [[nodiscard]] Error error() const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        const std::size_t end = pos_ < s_.size() ? pos_ : s_.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (s_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return Error::text(fmt::format("{} at line {} column {}", what_, line, end - line_start + 1),
                           TextSource::Json);
    }

private:
    using Open = Document::Reading::Open;
    using Key = Document::Reading::Key;

    // The returned reference holds only until the next push, which may grow the vector.
    Document::Slot& push(Kind kind) {
        r_.slots.push_back(Document::Slot{kind, false, 0, {0}});
        return r_.slots.back();
    }
    [[nodiscard]] std::uint32_t next_slot() const noexcept { return static_cast<std::uint32_t>(r_.slots.size()); }
    // A string slot's at[0] is an offset and count a length, into the decoded buffer when flag is
    // set and into the text otherwise.
    [[nodiscard]] std::string_view string_at(std::uint32_t index) const noexcept {
        const Document::Slot& s = r_.slots[index];
        return std::string_view((s.flag ? std::string_view(r_.decoded) : s_).data() + s.at[0], s.count);
    }
    // A closed container's at[0] is the slot after its last descendant, and any other value takes
    // one slot; this steps past a whole value.
    [[nodiscard]] std::uint32_t after(std::uint32_t index) const noexcept {
        const Document::Slot& s = r_.slots[index];
        return s.kind == Kind::Array || s.kind == Kind::Object ? s.at[0] : index + 1;
    }

    bool read_scalar();
    bool read_key(Open& object);
    bool read_string();
    bool read_escape(std::string& out);
    bool read_hex4(std::uint32_t& out);
    bool read_number();
    bool read_literal(std::string_view word, Kind kind);
    void close(Open& top);
    void order_keys(std::uint32_t object);

    std::string_view s_;
    Document::Reading& r_;
    std::size_t pos_ = 0;
    std::string_view what_ = "invalid JSON";
};

// Runs when a closing bracket is read: at[0] becomes the next free slot, so every slot read since
// belongs to this container. An object whose keys left ascending order gets its key order here,
// once all its entries are closed.
void DocumentReader::close(Open& top) {
    Document::Slot& s = r_.slots[top.slot];
    s.at[0] = next_slot();
    if (s.kind == Kind::Object && !s.flag) order_keys(top.slot);
}

// The key order of an object whose keys did not come in order, put after the orders before it:
// an insertion sort (stable, and quick for the few keys of a record), keeping the last entry of
// a repeated key.
void DocumentReader::order_keys(std::uint32_t object) {
    auto& orders = r_.key_orders;
    auto& keys = r_.keys;
    Document::Slot& s = r_.slots[object];
    // at[1] records where this object's list starts in key_orders.
    s.at[1] = static_cast<std::uint32_t>(orders.size());
    keys.clear();
    // Entries take a key slot, then the value's slots, and after() skips the value to the next
    // key. For {"b":[1],"a":2} at slot 0, the keys lie at slots 1 and 4.
    for (std::uint32_t at = object + 1; at < s.at[0]; at = after(at + 1)) {
        const std::string_view text = string_at(at);
        const Key key{key_prefix(text), text, at};
        keys.push_back(key);
        std::size_t k = keys.size() - 1;
        // Shifts larger keys right and stops at an equal one, so repeated keys stay in reading
        // order and the last one can be picked below.
        for (; k > 0 && key_less(key.prefix, key.text, keys[k - 1].prefix, keys[k - 1].text); --k) {
            keys[k] = keys[k - 1];
        }
        keys[k] = key;
    }
    // Placeholder for the list's length, filled once the distinct keys are counted.
    orders.push_back(0);
    const std::size_t length_at = orders.size() - 1;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const Key& a = keys[k];
        // Of equal neighbours only the last, the one read last, is listed. For keys b, a, b the
        // list holds a length of 2 and the slots of a and of the second b.
        if (k + 1 < keys.size() && key_equal(a.prefix, a.text, keys[k + 1].prefix, keys[k + 1].text)) continue;
        orders.push_back(a.slot);
    }
    orders[length_at] = static_cast<std::uint32_t>(orders.size() - length_at - 1);
}

// Open containers live on r_.stack rather than the call stack. Each pass reads the start of one
// value. Opening a container pushes its slot and goes on to its first element, after the key for
// an object. A scalar or an empty container is finished at once and is counted by the inner loop.
bool DocumentReader::read_value() {
    auto& stack = r_.stack;
    for (;;) {
        skip_whitespace();
        if (at_end()) return fail("unexpected end of input while parsing a value");
        const char c = s_[pos_];
        if (c == '{' || c == '[') {
            // Refused before anything more is read when max_depth containers are already open.
            if (stack.size() >= max_depth) return fail("recursion limit exceeded");
            ++pos_;
            const bool object = c == '{';
            const std::uint32_t at = next_slot();
            // On an object, flag means its keys so far are strictly ascending, which holds while
            // it has none; arrays leave flag false.
            push(object ? Kind::Object : Kind::Array).flag = object;  // no keys yet: in order
            stack.push_back(Open{at});
            skip_whitespace();
            // An empty container is closed at once and falls through, to be counted in its parent
            // like a scalar.
            if (!at_end() && s_[pos_] == (object ? '}' : ']')) {
                ++pos_;
                close(stack.back());
                stack.pop_back();
            } else if (object) {
                if (!read_key(stack.back())) return false;
                continue;
            } else {
                continue;
            }
        } else if (!read_scalar()) {
            return false;
        }
        // Count the finished value in its container; close every container that ends here.
        for (;;) {
            // Empty stack: the outermost value is done and pos_ is just past it, with no
            // whitespace skipped after it.
            if (stack.empty()) return true;
            Open& top = stack.back();
            const bool object = r_.slots[top.slot].kind == Kind::Object;
            // Counts rise as each element ends, so "[1,2]" ends with count 2; an object counts its
            // entries, not keys and values apart.
            ++r_.slots[top.slot].count;
            skip_whitespace();
            if (at_end()) {
                return fail(object ? "unexpected end of input while parsing an object"
                                   : "unexpected end of input while parsing a list");
            }
            const char d = s_[pos_];
            if (d == ',') {
                ++pos_;
                // After a comma an object's next key is read here, so the outer loop starts right
                // at the value.
                if (object && !read_key(top)) return false;
                break;  // on to the next value
            }
            if (d != (object ? '}' : ']')) return fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
            ++pos_;
            // A closed container is itself a finished value, so the loop goes on to count it in
            // its parent.
            close(top);
            stack.pop_back();
        }
    }
}

bool DocumentReader::read_key(Open& object) {
    skip_whitespace();
    if (at_end()) return fail("unexpected end of input while parsing an object");
    if (s_[pos_] != '"') return fail("key must be a string");
    const std::uint32_t key = next_slot();
    // The key becomes a String slot at index key, right before its value's slots.
    if (!read_string()) return false;
    // Keys read so far in strictly ascending order let the entries be visited as they lie.
    Document::Slot& container = r_.slots[object.slot];
    // Compares bytes with the previous key. An equal or smaller key clears flag for good, so a
    // repeated key always sends the object through order_keys.
    if (container.flag && object.last_key != 0 && !(string_at(object.last_key) < string_at(key))) {
        container.flag = false;
    }
    object.last_key = key;
    skip_whitespace();
    if (at_end()) return fail("unexpected end of input while parsing an object");
    if (s_[pos_] != ':') return fail("expected `:`");
    ++pos_;
    return true;
}

bool DocumentReader::read_scalar() {
    const char c = s_[pos_];
    // The first character picks the kind; a token starting with none of these is not a value.
    if (c == '"') return read_string();
    if (c == '-' || is_digit(c)) return read_number();
    if (c == 't') return read_literal("true", Kind::True);
    if (c == 'f') return read_literal("false", Kind::False);
    if (c == 'n') return read_literal("null", Kind::Null);
    return fail("expected value");
}

bool DocumentReader::read_literal(std::string_view word, Kind kind) {
    const std::string_view here = s_.substr(pos_, word.size());
    if (here != word) {
        // A cut-off word such as "tru" at the end of input counts as end of input, with the
        // position moved to the end; "trux" is a wrong value.
        if (here.size() < word.size() && word.starts_with(here)) {
            pos_ = s_.size();
            return fail("unexpected end of input while parsing a value");
        }
        return fail("expected value");
    }
    pos_ += word.size();
    push(kind);
    return true;
}

// A string without escapes stays where it lies in the text; one with escapes is decoded into the
// document's buffer.
bool DocumentReader::read_string() {
    ++pos_;  // the opening quotation mark
    const std::size_t first = pos_;
    // decoded stays null until the first backslash, so strings without escapes are never copied.
    std::string* decoded = nullptr;
    std::size_t decoded_start = 0;
    for (;;) {
        const std::size_t start = pos_;
        // The byte where plain_run_end stops is then handled by one of the cases below.
        pos_ = plain_run_end(s_, pos_);
        if (decoded != nullptr) decoded->append(s_.data() + start, pos_ - start);
        if (at_end()) return fail("unexpected end of input while parsing a string");
        const auto b = static_cast<unsigned char>(s_[pos_]);
        if (b == '"') {
            Document::Slot& s = push(Kind::String);
            if (decoded != nullptr) {
                s.flag = true;
                // Offsets into the decoded buffer, where earlier strings lie before decoded_start.
                s.at[0] = static_cast<std::uint32_t>(decoded_start);
                s.count = static_cast<std::uint32_t>(decoded->size() - decoded_start);
            } else {
                // Offsets into the text, covering what lies between the quotation marks.
                s.at[0] = static_cast<std::uint32_t>(first);
                s.count = static_cast<std::uint32_t>(pos_ - first);
            }
            ++pos_;
            return true;
        }
        if (b == '\\') {
            // At the first escape, the part read so far is copied, so the decoded buffer holds the
            // whole string.
            if (decoded == nullptr) {
                decoded = &r_.decoded;
                decoded_start = decoded->size();
                decoded->append(s_.data() + first, pos_ - first);
            }
            if (!read_escape(*decoded)) return false;
        } else if (b < 0x20) {
            return fail("control character in string");
        } else {
            // Any other byte starts a UTF-8 sequence; n is its length, negative when the sequence
            // is invalid.
            const int n = text::sequence_at(s_, pos_);
            if (n < 0) return fail("invalid UTF-8 in string");
            if (decoded != nullptr) decoded->append(s_.data() + pos_, static_cast<std::size_t>(n));
            pos_ += static_cast<std::size_t>(n);
        }
    }
}

bool DocumentReader::read_escape(std::string& out) {
    ++pos_;  // the reverse solidus
    if (at_end()) return fail("unexpected end of input while parsing a string");
    const char c = s_[pos_++];
    switch (c) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        // Steps back so the error's column points at the letter after the backslash.
        default: --pos_; return fail("invalid escape");
    }
    std::uint32_t cp = 0;
    if (!read_hex4(cp)) return false;
    // A trailing surrogate is valid only right after a leading one, which is handled below.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (s_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
        pos_ += 2;
        std::uint32_t low = 0;
        if (!read_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, static_cast<char32_t>(cp));
    return true;
}

bool DocumentReader::read_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (at_end()) return fail("unexpected end of input while parsing a string");
        const int h = hex_value(s_[pos_]);
        if (h < 0) return fail("invalid escape");
        // Four digits reach at most 0xFFFF; "00e9" gives 0xE9.
        out = out * 16 + static_cast<std::uint32_t>(h);
        ++pos_;
    }
    return true;
}

bool DocumentReader::read_number() {
    const std::size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    if (at_end()) return fail("unexpected end of input while parsing a number");
    // A leading zero may be followed by a fraction or an exponent, but not by a digit, so "01" is
    // refused.
    if (s_[pos_] == '0') {
        ++pos_;
        if (!at_end() && is_digit(s_[pos_])) return fail("invalid number");
    } else if (is_digit(s_[pos_])) {
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
    } else {
        return fail("invalid number");
    }
    const std::size_t int_end = pos_;
    // whole stays true only for text with neither fraction nor exponent, so "1.0" and "1e2" become
    // doubles.
    bool whole = true;
    if (!at_end() && s_[pos_] == '.') {
        ++pos_;
        // A fraction needs at least one digit, as does an exponent below, so "1." and "1e" fail.
        if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
        whole = false;
    }
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
        if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
        if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
        whole = false;
    }
    const std::string_view text = s_.substr(start, pos_ - start);

    if (whole) {
        constexpr auto max = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (std::size_t i = start + (negative ? 1 : 0); i < int_end; ++i) {
            const auto digit = static_cast<std::uint64_t>(s_[i] - '0');
            // Tests whether magnitude * 10 + digit would pass max, without overflowing.
            // 18446744073709551615 fits; 18446744073709551616 does not and goes on as a double.
            if (magnitude > (max - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;  // of the most negative integer
        // Every non-negative integer that fits is Unsigned, small ones such as 5 included.
        if (fits && !negative) {
            push(Kind::Unsigned).u = magnitude;
            return true;
        }
        if (fits && magnitude != 0 && magnitude <= min_magnitude) {
            // 2^63 is stored directly as the minimum, since negating it as a signed value would
            // overflow.
            push(Kind::Signed).i = magnitude == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                                               : -static_cast<std::int64_t>(magnitude);
            return true;
        }
        // "-0" and integers beyond both ranges are doubles.
    }
    double d = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // Out of range: too large is an error at the number's start, while too small reads as zero
    // keeping the sign, so "-1e-400" gives -0.0.
    if (ec == std::errc::result_out_of_range) {
        if (magnitude_too_large(text)) {
            pos_ = start;
            return fail("number out of range");
        }
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        pos_ = start;
        return fail("invalid number");
    }
    push(Kind::Double).d = d;
    return true;
}

namespace {

// A text too long for the slots' 32-bit offsets is refused before it is read.
constexpr std::size_t longest_text = std::numeric_limits<std::uint32_t>::max();

Error too_long() { return Error::text("cannot read JSON: the text is too long", TextSource::Json); }

// Room for the slots of a text, guessed from its length: about one value per 12 bytes.
void reserve_for(std::vector<Document::Slot>& slots, std::size_t length) {
    // A 1200-byte text reserves 100 slots, and never fewer than 4 are reserved.
    slots.reserve(std::max<std::size_t>(4, length / 12));
}

// The root of every empty Document, so a null document needs no allocation.
const Document::Slot null_slot{Kind::Null, false, 0, {0}};

// The block's parts, each aligned for what it holds.
constexpr std::size_t orders_offset(std::size_t slots) noexcept { return slots * sizeof(Document::Slot); }
// The block holds the slots, then the key orders, then the text, then the decoded strings.
constexpr std::size_t text_offset(std::size_t slots, std::size_t orders) noexcept {
    return orders_offset(slots) + orders * sizeof(std::uint32_t);
}

}  // namespace

// Like a moved-from document, its root is the shared null slot and it owns no block.
Document::Document() noexcept : slots_(&null_slot) {}

Document::Document(const Value& value) : Document() {
    // The tree is written out and read back, so the document is laid out like a parsed one.
    if (auto read = parse(json::write(value))) *this = std::move(*read);
    // otherwise null: a tree built in code with a NaN, say
}

// The copy's block is exactly as large as the used part of the other's. The views are then
// rebuilt, since copied pointers would still aim into the other block.
Document::Document(const Document& other)
    : block_(other.block_ ? std::make_unique_for_overwrite<std::byte[]>(other.block_size_) : nullptr),
      block_size_(other.block_size_),
      block_capacity_(other.block_size_),
      slots_(&null_slot),
      slot_count_(other.slot_count_),
      order_count_(other.order_count_) {
    // A document without a block keeps the shared null slot.
    if (!block_) return;
    std::memcpy(block_.get(), other.block_.get(), block_size_);
    point_into_block(other.text_.size(), other.decoded_.size());
}

// The moved-from document is left as a null document: the shared slot, a slot count of 1 and no
// block.
Document::Document(Document&& other) noexcept
    : block_(std::move(other.block_)),
      block_size_(std::exchange(other.block_size_, 0)),
      block_capacity_(std::exchange(other.block_capacity_, 0)),
      slots_(std::exchange(other.slots_, &null_slot)),
      key_orders_(std::exchange(other.key_orders_, nullptr)),
      text_(std::exchange(other.text_, {})),
      decoded_(std::exchange(other.decoded_, {})),
      slot_count_(std::exchange(other.slot_count_, 1)),
      order_count_(std::exchange(other.order_count_, 0)) {}

Document& Document::operator=(const Document& other) {
    if (this == &other) return *this;
    // Reuses this block when it is large enough, and otherwise copies into a new document and
    // moves that in. block_capacity_ keeps the larger size, so later copies of smaller documents
    // also reuse the block.
    if (!block_ || !other.block_ || block_capacity_ < other.block_size_) return *this = Document(other);
    std::memcpy(block_.get(), other.block_.get(), other.block_size_);
    block_size_ = other.block_size_;
    slot_count_ = other.slot_count_;
    order_count_ = other.order_count_;
    point_into_block(other.text_.size(), other.decoded_.size());
    return *this;
}

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        block_ = std::move(other.block_);
        block_size_ = std::exchange(other.block_size_, 0);
        block_capacity_ = std::exchange(other.block_capacity_, 0);
        slots_ = std::exchange(other.slots_, &null_slot);
        key_orders_ = std::exchange(other.key_orders_, nullptr);
        text_ = std::exchange(other.text_, {});
        decoded_ = std::exchange(other.decoded_, {});
        slot_count_ = std::exchange(other.slot_count_, 1);
        order_count_ = std::exchange(other.order_count_, 0);
    }
    return *this;
}

// Rebuilds every view from slot_count_ and order_count_, which must already describe the block.
// The text and decoded sizes are not stored, so callers pass them.
void Document::point_into_block(std::size_t text_size, std::size_t decoded_size) noexcept {
    std::byte* base = block_.get();
    // std::launder, because the slots and orders were placed by memcpy.
    slots_ = std::launder(reinterpret_cast<const Slot*>(base));
    key_orders_ = std::launder(reinterpret_cast<const std::uint32_t*>(base + orders_offset(slot_count_)));
    const auto* chars = reinterpret_cast<const char*>(base + text_offset(slot_count_, order_count_));
    text_ = std::string_view(chars, text_size);
    decoded_ = std::string_view(chars + text_size, decoded_size);
}

void Document::take(const Reading& reading, std::string_view text) {
    slot_count_ = reading.slots.size();
    order_count_ = reading.key_orders.size();
    const std::size_t text_at = text_offset(slot_count_, order_count_);
    // 3 slots, no orders, 10 bytes of text and 4 decoded bytes give 3 * sizeof(Slot) + 14 bytes.
    block_size_ = text_at + text.size() + reading.decoded.size();
    block_capacity_ = block_size_;
    block_ = std::make_unique_for_overwrite<std::byte[]>(block_size_);
    std::byte* base = block_.get();
    std::memcpy(base, reading.slots.data(), slot_count_ * sizeof(Slot));
    // Empty parts are skipped: an empty container's data() may be null, and memcpy takes no null
    // pointer even for zero bytes.
    if (order_count_ != 0) {
        std::memcpy(base + orders_offset(slot_count_), reading.key_orders.data(), order_count_ * sizeof(std::uint32_t));
    }
    if (!text.empty()) std::memcpy(base + text_at, text.data(), text.size());
    if (!reading.decoded.empty()) {
        std::memcpy(base + text_at + text.size(), reading.decoded.data(), reading.decoded.size());
    }
    point_into_block(text.size(), reading.decoded.size());
}

Result<Document> Document::read(std::string_view text, bool whole, std::size_t* end) {
    // Slots hold 32-bit offsets, so a longer text is refused before any reading.
    if (text.size() > longest_text) return std::unexpected(too_long());
    // One Reading per thread, reused by every read on that thread.
    thread_local Reading reading;
    struct Done {  // the room is left clear, and trimmed, however the reading ends
        Reading& r;
        ~Done() {
            r.clear();
            r.trim();
        }
    } done{reading};
    try {
        reading.clear();
        reserve_for(reading.slots, text.size());
        DocumentReader reader(text, reading);
        if (!reader.read_value()) return std::unexpected(reader.error());
        // parse allows only whitespace after the value. parse_prefix keeps the text up to where
        // the value ended and reports that position, so "[1] x" ends at 3.
        if (whole) {
            reader.skip_whitespace();
            if (!reader.at_end()) {
                reader.fail("trailing characters");
                return std::unexpected(reader.error());
            }
        }
        Document doc;
        doc.take(reading, whole ? text : text.substr(0, reader.position()));
        if (end != nullptr) *end = reader.position();
        return doc;
    } catch (const std::exception& e) {  // memory exhausted
        return std::unexpected(Error::text(fmt::format("cannot read JSON: {}", e.what()), TextSource::Json));
    }
}

Result<Document> Document::parse(std::string_view text) { return read(text, true, nullptr); }

Result<Document> Document::parse_prefix(std::string_view text, std::size_t* end) { return read(text, false, end); }

// Compares full Value trees, so documents with different spacing or layout but the same content
// are equal.
bool operator==(const Document& a, const Document& b) { return a.root().to_value() == b.root().to_value(); }

std::optional<Node> Node::find(std::string_view key) const {
    const Document::Slot& s = doc_->slot(index_);
    if (s.kind != Kind::Object) return std::nullopt;
    std::optional<Node> found;
    // Walks the keys in order. In an ordered object the first match is the only one; otherwise the
    // scan goes on, so the last repeat wins, the same entry order_keys keeps.
    for (std::uint32_t at = index_ + 1; at < s.at[0]; at = doc_->after(at + 1)) {
        if (doc_->string_at(at) == key) {
            // The value lies in the slot right after its key.
            found = Node(*doc_, at + 1);
            if (s.flag) break;  // keys in order: no later repeat
        }
    }
    return found;
}

// Recursion is bounded by the reader's depth limit.
Value Node::to_value() const {
    switch (kind()) {
        case Kind::Null: return Value(nullptr);
        case Kind::False: return Value(false);
        case Kind::True: return Value(true);
        case Kind::Unsigned: return Value(unsigned_value());
        case Kind::Signed: return Value(signed_value());
        case Kind::Double: return Value(double_value());
        case Kind::String: return Value(std::string(text()));
        case Kind::Array: {
            Value out = Value::array();
            auto& elements = out.get_ref<Value::array_t&>();
            elements.reserve(size());
            each_element([&elements](Node element) {
                elements.push_back(element.to_value());
                return true;
            });
            return out;
        }
        case Kind::Object: {
            Value out = Value::object();
            auto& members = out.get_ref<Value::object_t&>();
            each_entry([&members](std::string_view key, Node value) {
                members.emplace_hint(members.end(), std::string(key), value.to_value());
                return true;
            });
            return out;
        }
    }
    // Reached only for a kind outside these cases, which reads as null.
    return Value(nullptr);
}

}  // namespace sdk_core::json

/*
 * Tests the JSON writer against fixed texts and against the library's own `dump`, and tests
 * `ObjectWriter`, which builds an object's text member by member. `write` and `write_to` give
 * compact text with keys sorted by byte. Random trees and random doubles, the doubles read through
 * `Document`, must match `dump` in replace mode byte for byte. `ObjectWriter` is fed members in
 * random order with repeated keys, and its output is compared with the tree that setting each
 * member in turn would build. A writer following a `Plan` is compared with a plain writer, and a
 * recording writer must list its keys in call order.
 */
#include "json/json.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/document.hpp"

namespace sdk_core::json {
namespace {

TEST(JsonWrite, StringsCarryOnlyTheEscapesJsonRequires) {
    const std::pair<std::string, std::string_view> cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x0b\x0e\x1a\x1f", 6), R"("\u0000\u0001\u000b\u000e\u001a\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"a/b", R"("a/b")"},
        {"委託成功 é 😀", "\"委託成功 é 😀\""},
        {"\u2028\u00a0", "\"\u2028\u00a0\""},
        {"", R"("")"},
    };
    // The expected text is streamed on failure so the failing case can be told apart.
    for (const auto& [text, written] : cases) EXPECT_EQ(write(Value(text)), written) << written;
}

TEST(JsonWrite, ObjectsAreCompactWithKeysInAscendingByteOrder) {
    Value v = Value::object();
    // The keys go in out of order. The expected text orders them by byte value: uppercase, then
    // "_" keys, then lowercase, then "~", then the multibyte "é". A key that is a prefix comes
    // first, so "date" precedes "date1".
    for (const char* key : {"txse", "é", "_sign", "date1", "Z", "_asyn", "date", "A", "~", "_", "a", "XBFTXORD"}) {
        v[key] = 1;
    }
    // Setting an existing key replaces its value, so "date" appears only once, holding "x".
    v["date"] = "x";
    // Nested objects are sorted too, so "B" precedes "a". Arrays keep their order.
    v["nested"] = Value{{"b", Value::array({1, -2, "c"})}, {"a", nullptr}, {"B", true}};
    EXPECT_EQ(write(v), R"({"A":1,"XBFTXORD":1,"Z":1,"_":1,"_asyn":1,"_sign":1,"a":1,"date":"x","date1":1,)"
                        R"("nested":{"B":true,"a":null,"b":[1,-2,"c"]},"txse":1,"~":1,"é":1})");
}

TEST(JsonWrite, IntegersAreDecimal) {
    // Covers both ends of the integer range. 18446744073709551615 fits only unsigned, and
    // INT64_MIN has no positive int64 counterpart.
    EXPECT_EQ(write(Value::array({0, -1, 18446744073709551615ULL, INT64_MIN})),
              "[0,-1,18446744073709551615,-9223372036854775808]");
}

TEST(JsonWrite, WriteToAppendsWhatWriteGives) {
    // Covers empty containers, -0.0 and 1e300, escapes inside a member, an invalid byte in a
    // string, and a 3000-byte string.
    const Value cases[] = {
        Value::object(),
        Value{{"b", Value::array({1.5, -0.0, 1e300, nullptr})}, {"a", "x\"\n\x01"}, {"c", false}},
        Value(std::string("bad \xff utf-8")),
        Value(std::string(3000, 'x')),
        Value::array(),
    };
    for (const auto& value : cases) {
        // A non-empty start shows that `write_to` appends to `out` rather than replacing it.
        std::string out = "prefix";
        write_to(out, value);
        EXPECT_EQ(out, "prefix" + write(value));
    }
}

// The library's own text of a value, as the writer gave it before it wrote the common values itself.
std::string library_text(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }

// A value of random shape and content: every kind of value, keys and texts drawn from bytes that
// need escapes, non-ASCII text and broken UTF-8.
Value random_value(std::mt19937& rng, int depth) {
    // Joining up to four of these pieces mixes bytes that need escapes, whole multibyte characters
    // and incomplete sequences, and an incomplete one can sit beside any other piece.
    const std::string_view pieces[] = {"a", "Z", "\"", "\\", "\n", "\x01", "\x1f", "\x7f", "/", "é", "成交",
                                       "😀", "\xff", "\xc3", "\xe2\x82", "\u2028", " ", "0"};
    auto text = [&] {
        std::string out;
        // From zero to four pieces, so the empty text occurs too.
        for (int n = static_cast<int>(rng() % 5); n > 0; --n) out += pieces[rng() % std::size(pieces)];
        return out;
    };
    // Includes negative zero, extreme magnitudes, a tiny negative value and whole values held as
    // doubles.
    const double doubles[] = {0.5, -0.0, 1e300, 0.1, 580.5, 1e-7, 123456789012345678.0, -2.5e-300, 100.0};
    // At depth 0 only cases 0 to 6, all scalars, are drawn, so recursion ends. Above that, 9 cases
    // add objects (7) and arrays (8).
    switch (rng() % (depth > 0 ? 9 : 7)) {
        case 0: return Value(text());
        // A 32-bit draw minus another times 4096 ranges from about -2^44 to 2^32, so it gives
        // negatives wider than 32 bits.
        case 1: return Value(static_cast<std::int64_t>(rng()) - static_cast<std::int64_t>(rng()) * 4096);
        // Two 32-bit draws joined fill 64 bits, often above INT64_MAX, so only the unsigned kind
        // holds them.
        case 2: return Value(static_cast<std::uint64_t>(rng()) << 32 | rng());
        case 3: return Value(doubles[rng() % std::size(doubles)]);
        case 4: return Value(rng() % 2 == 0);
        case 5: return Value(nullptr);
        // Drawn on its own because case 1 never reaches INT64_MIN.
        case 6: return Value(std::numeric_limits<std::int64_t>::min());
        case 7: {
            Value object = Value::object();
            // `text()` can repeat a key. The later value overwrites the earlier one, so an object
            // may end up with fewer members than were drawn.
            for (int n = static_cast<int>(rng() % 4); n > 0; --n) object[text()] = random_value(rng, depth - 1);
            return object;
        }
        default: {
            Value array = Value::array();
            for (int n = static_cast<int>(rng() % 4); n > 0; --n) array.push_back(random_value(rng, depth - 1));
            return array;
        }
    }
}

TEST(JsonWrite, WritesWhatTheLibraryWrites) {
    // A fixed seed makes each failing case reproducible by its index.
    std::mt19937 rng(20261213);
    for (int i = 0; i < 3000; ++i) {
        const Value value = random_value(rng, 4);
        const std::string expected = library_text(value);
        // ASSERT stops at the first mismatch, so one fault does not flood the output.
        ASSERT_EQ(write(value), expected) << "case " << i;
    }
    Value deep = Value::array();
    // 200 levels, each an array that wraps the previous value with an object whose key holds a
    // newline.
    for (int i = 0; i < 200; ++i) deep = Value::array({deep, Value{{"k\n", i}}});
    EXPECT_EQ(write(deep), library_text(deep));
}

TEST(JsonWrite, DocumentDoublesAreWrittenAsTheLibraryWritesThem) {
    // The 64-bit engine fills every bit of a double in one draw, reaching subnormals and every
    // exponent.
    std::mt19937_64 rng(20261213);
    // The seeds include the smallest subnormal and the largest finite double.
    std::vector<double> values = {0.5, -0.0, 580.5, 1e300, -1.5e-7, 0.1, 123456789.125, 5e-324, 1.7976931348623157e308};
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t bits = rng();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        // NaN and the infinities are skipped, so only finite doubles are compared.
        if (std::isfinite(d)) values.push_back(d);
    }
    for (const double d : values) {
        const Value tree = Value::array({d, Value{{"k", d}}});
        // The double is written through a `Document` node rather than a `Value`, both as an array
        // element and as an object member. The document's number path must match the library's
        // text.
        ASSERT_EQ(write(Document(tree).root()), library_text(tree)) << d;
    }
}

// An object writer fed members in random order, with repeated keys and every kind of text, writes
// what the tree writer writes for the tree those members make when each is set in turn.
TEST(JsonObjectWriter, WritesWhatTheTreeOfItsMembersWrites) {
    std::mt19937 rng(20261214);
    // Includes a key needing escapes, an invalid byte and the empty name.
    const std::string_view names[] = {"txse", "_sign", "date", "date1", "Z", "a", "é", "k\"\n", "\xff", ""};
    const std::string_view suffixes[] = {"", "1", "2", "10", "100"};
    // The last text is built with length 2 so its leading NUL is kept.
    const std::string_view texts[] = {"", "2330", "委託\"\\\n", "bad \xff utf-8", "\x01\x1f", std::string_view("\0x", 2)};
    for (int i = 0; i < 500; ++i) {
        ObjectWriter writer;
        Value tree = Value::object();
        // A few members, or, now and then, more than a usual request's room holds.
        const int members = static_cast<int>(rng() % (i % 10 == 0 ? 400 : 12));
        for (int n = 0; n < members; ++n) {
            const std::string_view name = names[rng() % std::size(names)];
            const std::string_view suffix = suffixes[rng() % std::size(suffixes)];
            // The writer gets the name and suffix apart, the tree gets them joined. "date" with
            // "1" and "date1" with "" must then be the same key.
            const std::string key = std::string(name).append(suffix);
            switch (rng() % 4) {
                case 0: {
                    const std::string_view text = texts[rng() % std::size(texts)];
                    // The tree keeps the last value set for a key, so the writer must also keep
                    // the last member written.
                    writer.string({name, suffix}, text);
                    tree[key] = std::string(text);
                    break;
                }
                case 1: {
                    const std::int64_t value = static_cast<std::int64_t>(rng()) - static_cast<std::int64_t>(rng()) * 65536;
                    writer.integer({name, suffix}, value);
                    tree[key] = value;
                    break;
                }
                case 2:
                    writer.null({name, suffix});
                    tree[key] = nullptr;
                    break;
                default: {
                    const Value nested{{"b", Value::array({1, "x"})}, {"a", n}};
                    // `raw` takes already-written text. It must come out as the tree's text for
                    // the same value.
                    writer.raw({name, suffix}, write(nested));
                    tree[key] = nested;
                    break;
                }
            }
        }
        std::string out = "prefix";
        writer.write_to(out);
        ASSERT_EQ(out, "prefix" + write(tree)) << "case " << i;
    }
}

// A writer following a plan writes what a writer without one writes for the same members: the
// plan's keys out of order and repeated (the last member written of a key is kept, an absent one
// is not), every kind of value, and writings that leave the plan part-way (another key, a key with
// a suffix, fewer or more members than planned).
TEST(JsonObjectWriter, AWriterFollowingAPlanWritesWhatOneWithoutWrites) {
    std::mt19937 rng(20261213);
    const std::string_view names[] = {"txse", "_sign", "date", "date1", "Z", "a", "é", "k\"\n", ""};
    const std::string_view texts[] = {"", "2330", "20240102 09:00:01", "委託\"\\\n", "bad \xff utf-8", "\x01"};
    const std::string raw_text = write(Value{{"b", Value::array({1, "x"})}});
    enum class Leave { No, OtherKey, Suffix, Fewer, More };
    for (int i = 0; i < 400; ++i) {
        // Zero to 13 keys drawn with repeats, so a plan may be empty or name a key twice.
        std::vector<std::string_view> keys(rng() % 14);
        for (auto& key : keys) key = names[rng() % std::size(names)];
        const ObjectWriter::Plan plan(keys);
        // Only every fifth case may leave the plan, and even then `rng() % 5` can draw `No`.
        const auto leave = static_cast<Leave>(i % 5 == 0 ? rng() % 5 : 0);
        // `More` leaves after the last planned key, adding one member. The others leave at a
        // random index, or at 0 for an empty plan.
        const std::size_t leave_at = leave == Leave::More ? keys.size() : keys.empty() ? 0 : rng() % keys.size();
        ObjectWriter planned(plan);
        ObjectWriter plain;
        // Sends the same member to both writers in turn.
        const auto both = [&](auto&& write_member) {
            write_member(planned);
            write_member(plain);
        };
        // The loop reaches `keys.size()` only to write the extra member for `More`.
        for (std::size_t k = 0; k <= keys.size(); ++k) {
            const bool leaving = leave != Leave::No && k == leave_at;
            // `Fewer` stops before `leave_at`, so the planned writer gets fewer members than its
            // plan.
            if (leaving && leave == Leave::Fewer) break;
            if (k == keys.size() && !(leave == Leave::More && leaving)) break;
            ObjectWriter::Key key{k < keys.size() ? keys[k] : "more"};
            if (leaving && leave == Leave::OtherKey) key = ObjectWriter::Key{"other"};
            // Keeps the planned name but adds the suffix "1", making it a different key.
            if (leaving && leave == Leave::Suffix) key = ObjectWriter::Key{key.name, "1"};
            switch (rng() % 5) {
                case 0: planned.absent(key); break;  // a writer without a plan is told nothing
                case 1: {
                    const std::string_view text = texts[rng() % std::size(texts)];
                    both([&](ObjectWriter& w) { w.string(key, text); });
                    break;
                }
                case 2: {
                    const auto value = static_cast<std::int64_t>(rng()) - static_cast<std::int64_t>(rng()) * 65536;
                    both([&](ObjectWriter& w) { w.integer(key, value); });
                    break;
                }
                case 3: both([&](ObjectWriter& w) { w.null(key); }); break;
                default: both([&](ObjectWriter& w) { w.raw(key, raw_text); }); break;
            }
        }
        std::string out = "prefix";
        planned.write_to(out);
        // The planned writer's appended output must equal the plain writer's whole text.
        ASSERT_EQ(out, "prefix" + plain.text()) << "case " << i;
    }
}

// A writer records the keys it is given, absent ones too, in the order given.
TEST(JsonObjectWriter, ARecordingWriterListsTheKeysItIsGiven) {
    std::vector<std::string_view> keys;
    ObjectWriter writer(&keys);
    writer.string("b", "x");
    writer.absent("a");
    writer.integer("b", 1);
    writer.null("c");
    // The absent "a" and the repeated "b" are both recorded, in call order.
    EXPECT_EQ(keys, (std::vector<std::string_view>{"b", "a", "b", "c"}));
    // The text keeps only the last "b" and leaves out the absent "a".
    EXPECT_EQ(writer.text(), R"({"b":1,"c":null})");
}

TEST(JsonObjectWriter, IntegersKeepTheirWholeRange) {
    ObjectWriter writer;
    writer.integer("min", std::numeric_limits<std::int64_t>::min());
    writer.integer("max", std::numeric_limits<std::int64_t>::max());
    writer.integer("zero", 0);
    // Keys sorted by byte give "max", "min", "zero". Both int64 extremes are written in full.
    EXPECT_EQ(writer.text(), R"({"max":9223372036854775807,"min":-9223372036854775808,"zero":0})");
    // A writer given no members writes an empty object.
    EXPECT_EQ(ObjectWriter().text(), "{}");
}

}  // namespace
}  // namespace sdk_core::json

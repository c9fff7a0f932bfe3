/*
 * Tests for Document, a JSON reading whose text, tree, key order, lookups and element access must
 * agree with the Value tree that parse gives for the same text and json::write writes. Objects are
 * visited in ascending byte order of their keys, with the last value of a repeated key.
 * parse_prefix reports where its value ended. Copies, moves, failed readings and later readings on
 * the same thread must leave every document as it was read. key_less and key_equal over key_prefix
 * must match std::string comparison.
 */
#include "json/document.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace sdk_core::json {
namespace {

// Records a failed reading as a test failure rather than stopping, then returns an empty Document,
// whose root is null, so the remaining checks still run.
Document must_read(std::string_view text) {
    auto d = Document::parse(std::string(text));
    // error() is called only when the reading failed; a successful one adds an empty message.
    EXPECT_TRUE(d.has_value()) << text << ": " << (d ? "" : d.error().message());
    return d ? std::move(*d) : Document();
}

// The entries of an object as each_entry gives them.
std::string entries_of(Node node) {
    std::string out;
    node.each_entry([&out](std::string_view key, Node value) {
        // Each entry becomes key, "=", its written value and a comma, so {"a":1} gives "a=1,";
        // returning true asks for the next entry.
        out.append(key).append("=").append(write(value)).append(",");
        return true;
    });
    return out;
}

TEST(JsonDocument, WritesEveryTextAsTheTreeOfItsReadingWrites) {
    // Includes the largest unsigned 64-bit integer, one below the smallest signed 64-bit integer,
    // and a double that underflows, so each number kind must be read and written as the tree does.
    const std::string_view cases[] = {
        "null", "true", "false", "0", "-0", "5.0", "-12", "18446744073709551615", "-9223372036854775809", "1e-400",
        R"("a\"b\\c\/d\b\f\n\r\t\u0001")", R"("\u00e9\u4e2d\ud83d\ude00")", "\"委託成功\"",
        R"({"b":1,"a":2,"b":3,"_x":4,"Z":5})", R"({"a":{"y":[1,{"d":null,"c":true}],"x":"s"},"":0})",
        R"({"k\u0061":1,"ka":2,"k":3,"k\u0000":4})", R"([[],{},[{}],"",0.5,1E2])",
        R"({"abcdefghij":1,"abcdefgh":2,"abcdefghi":3,"abcdefgh\u0000":4,"abcdefg":5})",
    };
    for (auto text : cases) {
        const Document doc = must_read(text);
        const Value tree = *parse(text);
        EXPECT_EQ(write(doc), json::write(tree)) << text;
        EXPECT_EQ(doc.root().to_value(), tree) << text;
    }
}

TEST(JsonDocument, ObjectsAreVisitedInKeyOrderWithTheLastValueOfARepeatedKey) {
    struct Case {
        std::string_view text;
        std::string_view entries;
    };
    const Case cases[] = {
        {R"({"a":1,"b":2})", "a=1,b=2,"},
        {R"({"b":1,"a":2,"b":3,"_x":4,"Z":5})", "Z=5,_x=4,a=2,b=3,"},
        {R"({"a":1,"a":2,"a":3})", "a=3,"},
        {R"({"txse":1,"txtr":2,"txen":3,"ttck":4})", "ttck=4,txen=3,txse=1,txtr=2,"},
        {R"({"abcdefghi":1,"abcdefgh":2,"abcdefghi":3})", "abcdefgh=2,abcdefghi=3,"},
        {"{}", ""},
    };
    for (const auto& c : cases) {
        const Document doc = must_read(c.text);
        EXPECT_EQ(entries_of(doc), c.entries) << c.text;
    }
    // Keys decoded from escapes and keys with zero bytes sort by their bytes.
    const Document escaped = must_read(R"({"k\u0000":1,"k":2,"\u006b":3,"j":4})");
    EXPECT_EQ(entries_of(escaped), std::string("j=4,k=3,k\0=1,", 13));
}

TEST(JsonDocument, FindGivesTheLastValueOfAKeyAndNothingOutsideObjects) {
    const Document doc = must_read(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(doc.root().find("b"));
    EXPECT_EQ(doc.root().find("b")->unsigned_value(), 3U);
    EXPECT_FALSE(doc.root().find("c"));
    EXPECT_FALSE(must_read("[1]").root().find("a"));
    EXPECT_FALSE(must_read(R"("a")").root().find("a"));
}

TEST(JsonDocument, ArraysGiveTheirElementsInOrder) {
    const Document doc = must_read(R"([1,[2,3],{"a":[4]},"x"])");
    const Node list = doc.root();
    ASSERT_EQ(list.size(), 4U);
    EXPECT_EQ(write(list.element(1)), "[2,3]");
    EXPECT_EQ(write(list.element(2)), R"({"a":[4]})");
    EXPECT_EQ(list.element(3).text(), "x");
    std::vector<std::string> seen;
    list.each_element([&seen](Node e) {
        seen.push_back(write(e));
        return seen.size() < 2;  // stops after the second
    });
    // The callback returns true after the first element (1 < 2) and false after the second (2 < 2
    // is false), so the third is never seen.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "[2,3]"}));
}

TEST(JsonDocument, APrefixKeepsItsValueAndTellsWhereItEnded) {
    std::size_t end = 0;
    const auto doc = Document::parse_prefix(R"( {"_requestID":"1"} {"x":[1]} trailing)", &end);
    ASSERT_TRUE(doc.has_value());
    // One leading space plus the 18 bytes of {"_requestID":"1"} gives 19: the end lies just past
    // the first value, and the second object and trailing word stay unread.
    EXPECT_EQ(end, 19U);
    EXPECT_EQ(write(*doc), R"({"_requestID":"1"})");
    const auto refused = Document::parse_prefix("{\"a\":", &end);
    ASSERT_FALSE(refused.has_value());
    // The input is five bytes long, so column 6 is the one-based place just past its end.
    EXPECT_EQ(refused.error().message(), "unexpected end of input while parsing a value at line 1 column 6");
}

TEST(JsonDocument, ATreeStandsForTheReadingOfItsText) {
    const Value tree = {{"b", {1, 2}}, {"a", "x"}};
    const Document doc(tree);
    EXPECT_EQ(write(doc), R"({"a":"x","b":[1,2]})");
    // Equality compares the readings, so the same members in another order are equal.
    EXPECT_EQ(doc, must_read(R"({"b":[1,2],"a":"x"})"));
    EXPECT_FALSE(doc == must_read(R"({"b":[1,2],"a":"y"})"));
    EXPECT_TRUE(Document().root().is_null());
}

// Every document keeps what it read, whatever its thread reads after it and wherever it is
// copied or moved: decoded strings, key orders and the text lie in its own block.
TEST(JsonDocument, KeepsItsReadingThroughLaterReadingsCopiesAndMoves) {
    const std::string_view texts[] = {
        R"({"b":"x\ny","a":[1,{"d":null,"c":"\u00e9"}],"b":2.5})",
        R"(["s",{"z":1,"y":{"x":"\"q\""}},-3,true])",
        "\"plain\"",
        "7",
    };
    std::string large = "[";
    // Twenty thousand small objects, each with an escaped string, make one reading far larger than
    // the others.
    for (int i = 0; i < 20000; ++i) large += (i > 0 ? "," : "") + std::string(R"({"k":"v\t","a":)") + std::to_string(i) + "}";
    large += "]";
    std::vector<Document> docs;
    std::vector<std::string> written;
    for (auto text : texts) {
        docs.push_back(must_read(text));
        written.push_back(json::write(*parse(text)));
    }
    const Document big = must_read(large);  // more than a thread keeps for its next reading
    docs.push_back(must_read(texts[0]));     // read after the large one
    written.push_back(written[0]);
    for (std::size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(write(docs[i]), written[i]) << i;
    EXPECT_EQ(write(big), json::write(*parse(large)));

    Document copy = docs[0];
    Document moved = std::move(docs[1]);
    EXPECT_EQ(write(copy), written[0]);
    EXPECT_EQ(write(moved), written[1]);
    EXPECT_TRUE(docs[1].root().is_null());  // a moved-from document holds null
    copy = moved;
    EXPECT_EQ(write(copy), written[1]);
    copy = Document();
    EXPECT_TRUE(copy.root().is_null());
    copy = docs[0];
    // Emptying the source after the copy must leave the copy whole, so the copy keeps its reading
    // apart from its source.
    docs[0] = Document();
    EXPECT_EQ(write(copy), written[0]);
    // text() gives back the text exactly as it was read.
    EXPECT_EQ(copy.text(), texts[0]);

    // A copy assigned into a document with a larger block reuses it and reads as its source, and so
    // do copies of it.
    Document kept = big;
    // kept holds the large reading's block before this smaller one is assigned into it.
    kept = docs[2];
    EXPECT_EQ(write(kept), written[2]);
    EXPECT_EQ(kept.text(), texts[2]);
    const Document again = kept;
    EXPECT_EQ(write(again), written[2]);
    kept = copy;
    EXPECT_EQ(write(kept), written[0]);
    // Copying big and then assigning over that copy must not change big.
    EXPECT_EQ(write(big), json::write(*parse(large)));
}

// A reading that fails leaves nothing behind for the next one.
TEST(JsonDocument, AReadingAfterARefusedOneIsWhole) {
    // Each input ends too soon: inside a string, after a key with no colon, and inside unclosed
    // arrays.
    for (auto refused : {R"({"a":[1,{"b":"\u00e9)", R"({"z":1,"a":2,"q")", R"([[[[)"}) {
        EXPECT_FALSE(Document::parse(refused).has_value()) << refused;
        EXPECT_EQ(write(must_read(R"({"y":"\n","x":[]})")), R"({"x":[],"y":"\n"})") << refused;
    }
}

TEST(JsonDocument, KeyOrderThroughPrefixesIsByteOrder) {
    const std::vector<std::string> keys = {"",      std::string(1, '\0'), "a",         std::string("a\0", 2),
                                           "ab",    "abcdefgh",           std::string("abcdefgh\0", 9),
                                           "abcdefghi", "abcdefgi", "b", "\xff", "\xff\xff"};
    for (const auto& a : keys) {
        for (const auto& b : keys) {
            // std::string compares its bytes as unsigned, so "\xff" sorts after every ASCII key,
            // and keys that agree through their first eight bytes must still be told apart.
            EXPECT_EQ(key_less(key_prefix(a), a, key_prefix(b), b), a < b) << a << " " << b;
            EXPECT_EQ(key_equal(key_prefix(a), a, key_prefix(b), b), a == b) << a << " " << b;
        }
    }
}

}  // namespace
}  // namespace sdk_core::json

/*
 * Tests the stock fill and batch records and their reply readers. Single records are read from a
 * fill notice by key and by position. Each required key is broken in turn through fill_with, and
 * the exact error texts are compared. The FilledResponse envelope is checked for what it keeps as
 * a raw view. expect_outcomes then drives both list readers over whole bodies. It compares the
 * list size, or the error kind and message. This shows that an absent fill list is an error while
 * an absent batch list is empty.
 */
#include "tavik/models/stock/filled.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "logging/log.hpp"
#include "tavik/models/stock/batch.hpp"

namespace sdk_core::tavik::models::stock {
namespace {

using filled::FilledData;
using filled::FilledResponse;
using batch::BatchResult;
using Kind = types::SdkError::Kind;

// A parse failure fails the test but returns an empty Value, so the case still runs.
json::Value from(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

// On success it returns "<read>", so a case that was meant to fail shows up as a mismatch.
template <class R>
std::string error_reading(std::string_view text) {
    auto r = deserialize<R>(from(text));
    return r ? std::string("<read>") : r.error().message();
}

// A fill notice body: the twelve required keys and the notice keys the record skips.
constexpr std::string_view fill_notice = R"({"agpr":580.5,"agsh":1000,"comm":"A0001","comp":6460,"date":"20240102",
  "fxpr":580,"fxse":"F01","fxtm":"090130456","losh":2,"sett":"0012345","symb":"2330","txtr":10,
  "txen":"成交","tten":"x","txec":"","ttec":"y","ttck":"0"})";

// Aggregate order follows the struct. `losh` 2 reads as Sell, `txtr` 10 reads as DayTrade, and 580
// gives 580.0. The extra notice keys are ignored.
const FilledData expected_fill{"20240102", "6460", "0012345", "A0001", "2330", constants::BSAction::Sell,
                               constants::OrderType::DayTrade, std::nullopt, "F01", 580.5, 1000, 580.0,
                               "090130456", std::nullopt};

// The same fill with every key, by key (each field replaced in turn by the tests).
std::string fill_with(std::string_view key, std::string_view value) {
    auto body = from(fill_notice);
    if (value == "<absent>") {
        body.erase(std::string(key));
    } else {
        body[std::string(key)] = from(value);
    }
    return body.dump();
}

TEST(StockFills, ReadsAFillByKeyAndByPosition) {
    auto fill = deserialize<FilledData>(from(fill_notice));
    ASSERT_TRUE(fill) << fill.error().message();
    EXPECT_EQ(*fill, expected_fill);

    // `txse` is optional and is read when present.
    auto full = deserialize<FilledData>(from(fill_with("txse", R"("7")")));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->seq_no, "7");

    // The array must hold all 14 positions, with null for the two optionals, in the order of
    // fields().
    const auto array = deserialize<FilledData>(from(
        R"(["20240102",6460.0,"0012345","A0001","2330",2,10,null,"F01",580.5,1000,580,"090130456",null])"));
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(*array, expected_fill);
}

TEST(StockFills, FillErrorsAreTheRulesTexts) {
    const std::pair<std::string, std::string_view> cases[] = {
        {fill_with("comp", R"("6460")"), R"(invalid type: string "6460", expected f64)"},
        {fill_with("agsh", "100.0"), "invalid type: floating point `100`, expected i32"},
        {fill_with("agsh", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
        {fill_with("losh", "null"), "invalid type: null, expected i64"},
        {fill_with("txtr", "null"), "invalid type: null, expected i64"},
        {fill_with("agpr", "null"), "invalid type: null, expected f64"},
        {fill_with("fxse", "null"), "invalid type: null, expected a string"},
        {fill_with("fxtm", "<absent>"), "missing field `fxtm`"},
        {R"({"symb":5,"agsh":1})", "invalid type: integer `5`, expected a string"},
        {R"({"agsh":1,"comp":1})", "missing field `date`"},
        {R"(["20240102",6460,"0012345","A0001","2330",2,10,null,"F01",580.5,1000,580,"090130456"])",
         "invalid length 13, expected struct FilledData with 14 elements"},
        {R"(["20240102",6460,"0012345","A0001","2330",2,10,null,"F01",580.5,1000,580,"090130456",null,1])",
         "invalid length 15, expected fewer elements in array"},
        {R"(["20240102",6460,"0012345","A0001","2330",2,10,null,null,580.5,1000,580,"090130456",null])",
         "invalid type: null, expected a string"},
        {"true", "invalid type: boolean `true`, expected struct FilledData"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<FilledData>(text), message) << text;

    // Codes outside the tables are no error.
    logging::LogCapture capture;
    // `losh` 7 is outside the table. It reads as UnDefined and logs a line, but reading still
    // succeeds.
    auto odd = deserialize<FilledData>(from(fill_with("losh", "7")));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->buy_sell, constants::BSAction::UnDefined);
    // An unknown `txtr` gives UnSupported rather than UnDefined.
    EXPECT_EQ(deserialize<FilledData>(from(fill_with("txtr", "5")))->order_type, constants::OrderType::UnSupported);
    const auto lines = capture.messages("sdk_core::tavik::models::utils");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "7, parse BSAction Undefined Enum"), lines.end());
}

TEST(StockFills, BatchRecords) {
    const BatchResult expected{120, "20240102", "6460", "0012345", "B1"};
    // The unknown key "x" is ignored.
    auto by_key = deserialize<BatchResult>(
        from(R"({"_oxtp":120,"comp":6460,"date":"20240102","sett":"0012345","txse":"B1","x":[1]})"));
    ASSERT_TRUE(by_key) << by_key.error().message();
    EXPECT_EQ(*by_key, expected);
    auto by_position = deserialize<BatchResult>(from(R"([120,"20240102",6460,"0012345","B1"])"));
    ASSERT_TRUE(by_position) << by_position.error().message();
    EXPECT_EQ(*by_position, expected);

    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"([120,"20240102",6460,"0012345"])", "invalid length 4, expected struct BatchResult with 5 elements"},
        {R"([120,"20240102",6460,"0012345","B1",1])", "invalid length 6, expected fewer elements in array"},
        {R"({"_oxtp":null,"comp":1,"date":"d","sett":"s","txse":"t"})", "invalid type: null, expected i32"},
        {R"({"_oxtp":1,"comp":1,"date":"d","sett":"s"})", "missing field `txse`"},
        {R"({"comp":1,"date":"d","sett":"s","txse":"t"})", "missing field `_oxtp`"},
        {R"({"_oxtp":1,"comp":1,"txse":"t"})", "missing field `date`"},
        {R"({"_oxtp":"1","date":5})", R"(invalid type: string "1", expected i32)"},
        {"null", "invalid type: null, expected struct BatchResult"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<BatchResult>(text), message) << text;
}

// FilledResponse keeps `XBFTXFILS` as a raw view of any type. A one-element array fills it by
// position, and null counts as absent.
TEST(StockFills, FillHistoryEnvelope) {
    struct Case {
        std::string_view text;
        std::optional<std::string> kept;  // the kept value's text; none: absent
        std::string_view error;
    };
    const Case cases[] = {
        {"{}", std::nullopt, ""},
        {R"({"XBFTXFILS":null})", std::nullopt, ""},
        {R"({"XBFTXFILS":5,"other":1})", "5", ""},
        {R"({"XBFTXFILS":{"XBFTXFILS":[]}})", R"({"XBFTXFILS":[]})", ""},
        {R"([{"a":1}])", R"({"a":1})", ""},
        {R"("x")", std::nullopt, R"(invalid type: string "x", expected struct FilledResponse)"},
        {"[]", std::nullopt, "invalid length 0, expected struct FilledResponse with 1 element"},
        {"[1,2]", std::nullopt, "invalid length 2, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        // r's kept node views into `body`, so `body` must outlive r.
        const json::Document body = from(c.text);  // the kept list is a view into it
        auto r = deserialize<FilledResponse>(body);
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(r) << c.text << ": " << r.error().message();
        EXPECT_EQ(r->xbftxfils.has_value(), c.kept.has_value()) << c.text;
        if (r->xbftxfils && c.kept) {
            EXPECT_EQ(json::write(*r->xbftxfils), *c.kept);
        }
    }
}

struct ReplyCase {
    std::string body;
    std::optional<Kind> error;  // none: success
    std::string outcome;        // the list's size, or the error's message
};

// On success the list size, as text, is compared with `outcome`. On failure the error must be an
// SdkError of the expected kind, carrying `outcome` as its message.
template <class Reader>
void expect_outcomes(const std::vector<ReplyCase>& cases, Reader reader) {
    for (const auto& c : cases) {
        auto r = reader(from(c.body));
        ASSERT_EQ(r.has_value(), !c.error) << c.body << (r ? "" : ": " + r.error().message());
        if (r) {
            EXPECT_EQ(std::to_string(r->size()), c.outcome) << c.body;
            continue;
        }
        // `template` is needed because r's type depends on Reader.
        const auto* e = r.error().template get_if<types::SdkError>();
        ASSERT_NE(e, nullptr) << c.body;
        EXPECT_EQ(e->kind(), *c.error) << c.body;
        EXPECT_EQ(r.error().message(), c.outcome) << c.body;
    }
}

// Builds the ResponseParseError message: the reading text set between a fixed prefix and suffix.
std::string parse_failure(std::string_view reading) {
    return "回傳格式解析失敗, 原因 " + std::string(reading) + " 請洽所屬營業員";
}

TEST(StockFills, FillHistoryReplyResults) {
    const std::string fill(fill_notice);
    const std::vector<ReplyCase> cases = {
        {R"({"XBFTXFILS":{"XBFTXFILS":[)" + fill + "," + fill + "]}}", std::nullopt, "2"},
        {R"({"XBFTXFILS":{"XBFTXFILS":[]}})", std::nullopt, "0"},
        {R"({"TAStatus":{}})", Kind::EmptyTargetResponseError, "查無資料"},
        {R"({"XBFTXFILS":null})", Kind::EmptyTargetResponseError, "查無資料"},
        {R"({"XBFTXFILS":{}})", Kind::EmptyTargetResponseError, "查無資料"},
        // Present but of the wrong shape: an error, never an empty list.
        {R"("x")", Kind::ResponseParseError,
         parse_failure(R"(invalid type: string "x", expected struct FilledResponse)")},
        {"[]", Kind::ResponseParseError,
         parse_failure("invalid length 0, expected struct FilledResponse with 1 element")},
        {R"({"XBFTXFILS":5})", Kind::ResponseParseError, parse_failure("invalid type: integer `5`, expected a map")},
        {R"({"XBFTXFILS":[[]]})", Kind::ResponseParseError, parse_failure("invalid type: sequence, expected a map")},
        {R"({"XBFTXFILS":{"XBFTXFILS":{}}})", Kind::ResponseParseError,
         parse_failure("invalid type: map, expected a sequence")},
        {R"({"XBFTXFILS":{"XBFTXFILS":[)" + fill + R"(,{"date":"d"}]}})", Kind::ResponseParseError,
         parse_failure("missing field `comp`")},
    };
    expect_outcomes(cases, [](json::Value&& body) { return FilledData::list_from_reply(std::move(body)); });
}

// Unlike the fill history, a missing batch list at either level gives an empty list, not an error.
TEST(StockFills, BatchListReplyResults) {
    const std::string batch = R"({"_oxtp":120,"comp":6460,"date":"20240102","sett":"0012345","txse":"B1"})";
    const std::vector<ReplyCase> cases = {
        {R"({"XBFTXORDS":{"XBFTXORDS":[)" + batch + "," + batch + "]}}", std::nullopt, "2"},
        {R"({"XBFTXORDS":{"XBFTXORDS":[]}})", std::nullopt, "0"},
        {R"({"TAStatus":{}})", std::nullopt, "0"},
        {R"({"XBFTXORDS":{}})", std::nullopt, "0"},
        {R"({"XBFTXORDS":{"XBFTXORDS":5}})", Kind::ResponseParseError,
         parse_failure("invalid type: integer `5`, expected a sequence")},
        {R"({"XBFTXORDS":{"XBFTXORDS":[)" + batch + R"(,{"_oxtp":null}]}})", Kind::ResponseParseError,
         parse_failure("invalid type: null, expected i32")},
    };
    expect_outcomes(cases, [](json::Value&& body) { return BatchResult::list_from_reply(std::move(body)); });
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock

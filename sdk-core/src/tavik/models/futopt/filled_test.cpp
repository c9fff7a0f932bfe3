/*
 * Tests FutOptFilledData reading from an object, from the positional array form and with only its
 * required keys. Also checks the exact reading-error texts and how codes outside the enum tables
 * are read and logged. full_body holds every key plus notice-text keys the record ignores.
 * full_expected gives the record it must produce. as_array builds the array form from full_body
 * through the positions table, so the same data is checked in both shapes.
 */
#include "tavik/models/futopt/filled.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "logging/log.hpp"

namespace sdk_core::tavik::models::futopt {
namespace {

using constants::BSAction;
using constants::CallPut;
using constants::FutOptOrderType;

// Dereferences the parse result without checking it; only valid literal text is passed in.
json::Value from(std::string_view text) { return *json::parse(text); }

// Returns "<read>" on success, so a case that was meant to fail shows up as a text mismatch.
std::string error_of(json::Value node) {
    auto r = deserialize<FutOptFilledData>(std::move(node));
    return r ? std::string("<read>") : r.error().message();
}

// A fill notice body with every key, the notice-text keys beside them.
constexpr std::string_view full_body = R"({
  "agpr": 55.25, "agsh": 2, "capu": 2, "clor": "tag", "comm": "X0001", "comp": 6460, "date": "20241218",
  "domn": 2, "exdt": 202412, "fxpr": 55.5, "fxse": "F0001", "fxtm": "093001123", "losh": 2, "secp": null,
  "seed": 202501, "sels": 1, "sesp": null, "sesy": "TXO18000A5", "sett": "9876543", "stpr": 175000,
  "symb": "TXO17500X4", "ttck": "0000", "txen": "成交", "txse": "S0001", "txtr": 1
})";

// Field order, traced from full_body: 175000 tenths gives 17500.0, `capu` 2 gives Put, `losh` 2
// gives Sell, `txtr` 1 gives Close and `sels` 1 gives Buy. The null `sesp` and `secp` give absent
// values.
FutOptFilledData full_expected() {
    return {"20241218",   "6460",   "9876543",   "X0001", "TXO17500X4", BSAction::Sell, FutOptOrderType::Close,
            "S0001",      "tag",    "F0001",     55.25,   2,            55.5,           "093001123",
            "202412",     17500.0,  CallPut::Put, "TXO18000A5", "202501", std::nullopt, std::nullopt,
            BSAction::Buy};
}

// The keys in the order of the array form.
constexpr std::string_view positions[] = {"date", "comp", "sett", "comm", "symb", "losh", "txtr", "txse",
                                          "clor", "fxse", "agpr", "agsh", "fxpr", "fxtm", "exdt", "stpr",
                                          "capu", "sesy", "seed", "sesp", "secp", "sels"};

// Element k takes the value of positions[k], or null when the key is absent. k wraps past 22, so
// longer arrays repeat from "date".
json::Value as_array(const json::Value& object, std::size_t length) {
    json::Value out = json::Value::array();
    for (std::size_t k = 0; k < length; ++k) {
        const auto key = std::string(positions[k % std::size(positions)]);
        out.push_back(object.contains(key) ? object.at(key) : json::Value());
    }
    return out;
}

TEST(FutOptFilledData, ReadsAFillNoticeBodyByKeyAndByPosition) {
    auto by_key = deserialize<FutOptFilledData>(from(full_body));
    ASSERT_TRUE(by_key.has_value()) << by_key.error().message();
    EXPECT_EQ(*by_key, full_expected());

    // All 22 positions give the same record as the keyed form.
    auto by_position = deserialize<FutOptFilledData>(as_array(from(full_body), 22));
    ASSERT_TRUE(by_position.has_value()) << by_position.error().message();
    EXPECT_EQ(*by_position, full_expected());

    // 18 elements: the second leg after its symbol takes its defaults.
    auto short_array = deserialize<FutOptFilledData>(as_array(from(full_body), 18));
    ASSERT_TRUE(short_array.has_value()) << short_array.error().message();
    auto expected = full_expected();
    expected.expiry_date_leg2.reset();
    expected.buy_sell_leg2.reset();
    EXPECT_EQ(*short_array, expected);
}

TEST(FutOptFilledData, OnlyTheRequiredKeysLeaveTheOthersAbsent) {
    json::Value body = from(full_body);
    // These are every optional and defaulted key. Removing all of them must still read, with each
    // of those fields absent.
    for (const char* key : {"txse", "clor", "exdt", "stpr", "capu", "sesy", "seed", "sesp", "secp", "sels"}) {
        body.erase(key);
    }
    auto r = deserialize<FutOptFilledData>(std::move(body));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_FALSE(r->seq_no || r->user_def || r->expiry_date || r->strike_price || r->call_put || r->symbol_leg2 ||
                 r->expiry_date_leg2 || r->strike_price_leg2 || r->call_put_leg2 || r->buy_sell_leg2);
    EXPECT_EQ(r->filled_no, "F0001");
}

TEST(FutOptFilledData, ReadingErrorsAreTheExactTexts) {
    // Builds a body with one key replaced by the parsed value, or erased when the value text is
    // empty.
    const auto with = [](std::string_view key, std::string_view value) {
        json::Value body = from(full_body);
        if (value.empty()) {
            body.erase(std::string(key));
        } else {
            body[std::string(key)] = from(value);
        }
        return body;
    };
    json::Value no_date_no_time = with("fxtm", "");
    no_date_no_time.erase("date");
    // A 23-element array whose extra element copies the last one.
    json::Value too_long = as_array(from(full_body), 22);
    too_long.push_back(too_long[21]);
    struct Case {
        json::Value node;
        std::string_view message;
    };
    // Each case breaks one thing: a missing required key (fxtm is checked before date), a wrong
    // type or a null, an enum code outside its table, an array that is too short or too long, or a
    // non-container value.
    const Case cases[] = {
        {with("fxtm", ""), "missing field `fxtm`"},
        {std::move(no_date_no_time), "missing field `date`"},
        {with("exdt", "202406.5"), "invalid type: floating point `202406.5`, expected i64"},
        {with("comp", R"("6460")"), R"(invalid type: string "6460", expected f64)"},
        {with("comp", "null"), "invalid type: null, expected f64"},
        {with("agsh", "1.0"), "invalid type: floating point `1`, expected i32"},
        {with("capu", "0"), "0 parse CallPut to Enum error"},
        {with("secp", "3"), "3 parse CallPut to Enum error"},
        {with("losh", "null"), "invalid type: null, expected i64"},
        {as_array(from(full_body), 14), "invalid length 17, expected struct FutOptFilledData with 22 elements"},
        {as_array(from(full_body), 17), "invalid length 17, expected struct FutOptFilledData with 22 elements"},
        {as_array(from(full_body), 5), "invalid length 5, expected struct FutOptFilledData with 22 elements"},
        {std::move(too_long), "invalid length 23, expected fewer elements in array"},
        {from("[]"), "invalid length 0, expected struct FutOptFilledData with 22 elements"},
        {from("true"), "invalid type: boolean `true`, expected struct FutOptFilledData"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.node), c.message) << c.node.dump();
}

// Codes outside the tables do not fail reading. `losh` 101 and `txtr` 9 read as UnSupported and
// `sels` 7 as UnDefined, each with an Info line under the utils target.
TEST(FutOptFilledData, CodesOutsideTheTablesReadWithAnInfoLine) {
    logging::LogCapture capture;
    json::Value body = from(full_body);
    body["losh"] = 101;
    body["txtr"] = 9;
    body["sels"] = 7;
    auto r = deserialize<FutOptFilledData>(std::move(body));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->buy_sell, BSAction::UnSupported);
    EXPECT_EQ(r->order_type, FutOptOrderType::UnSupported);
    EXPECT_EQ(r->buy_sell_leg2, BSAction::UnDefined);
    EXPECT_EQ(capture.messages("sdk_core::tavik::models::utils"),
              (std::vector<std::string>{"101, parse BSAction UnSupported Enum", "7, parse BSAction Undefined Enum",
                                        "9, parse FutOptOrderType UnSupported Enum"}));
}

}  // namespace
}  // namespace sdk_core::tavik::models::futopt

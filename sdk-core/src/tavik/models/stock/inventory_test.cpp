/*
 * Tests the inventory records: one sample position read by key, the odd-lot rule of from_inner,
 * the order in which reading refuses bad positions, the reply envelope, and the results and error
 * kinds of list_from_reply. position_with derives variants of the sample by replacing or dropping
 * a single key. Each failing case therefore differs from a valid position in just that key.
 */
#include "tavik/models/stock/inventory.hpp"

#include <string>

#include <gtest/gtest.h>

#include "testing/reading.hpp"

namespace sdk_core::tavik::models::stock::inventory {
namespace {

using constants::OrderType;
using sdk_core::testing::error_reading;
using sdk_core::testing::parse_json;
using sdk_core::testing::sdk_error;
using Kind = types::SdkError::Kind;

// One position as the gateway sends it, with a key no record names.
constexpr std::string_view position = R"({"comp":6460,"date":"20240102","fsno":0,"ptid":"0012345","symb":"2330",
  "fsda":1000,"fsdo":2000,"fsdr":1000,"fsdm":500000,"fsdz":2000,"fsca":1500,"fsco":500,"fscr":0,"fscm":0,
  "fsde":10,"fsdb":20,"fsdv":30,"fsdn":40,"fsdw":50,"fsce":60,"fscb":70,"fscv":80,"fscn":90,"misc":{"x":[1]}})";

// The position with `key` replaced by `value`, or dropped when `value` is empty.
std::string position_with(std::string_view key, std::string_view value) {
    auto v = parse_json(position);
    // An empty `value` is the signal to drop the key, so no case can substitute empty JSON text; a
    // missing key is tested by passing "".
    if (value.empty()) {
        v.erase(std::string(key));
    } else {
        v[std::string(key)] = parse_json(value);
    }
    return json::write(v);
}

TEST(InventoryRecords, ReadsAPositionAndItsOddLots) {
    // The sample carries a `misc` key that no field names, and reading still succeeds, so unknown
    // keys are ignored.
    auto inner = deserialize<InventoryInner>(parse_json(position));
    ASSERT_TRUE(inner.has_value()) << inner.error().message();
    const auto inv = Inventory::from_inner(std::move(*inner));
    EXPECT_EQ(inv.date, "20240102");
    EXPECT_EQ(inv.account, "0012345");
    // `comp` arrives as the JSON number 6460 and is kept as its shortest text, "6460".
    EXPECT_EQ(inv.branch_no, "6460");
    EXPECT_EQ(inv.stock_no, "2330");
    EXPECT_EQ(inv.order_type, OrderType::Stock);
    EXPECT_EQ((std::array{inv.lastday_qty, inv.buy_qty, inv.buy_filled_qty, inv.buy_value, inv.today_qty,
                          inv.tradable_qty, inv.sell_qty, inv.sell_filled_qty, inv.sell_value}),
              (std::array{1000, 2000, 1000, 500000, 2000, 1500, 500, 0, 0}));
    // The odd-lot keys `fsde` through `fscn` fill the nine quantities in field order, so the
    // sample's 10 to 90 land on lastday_qty to sell_value.
    EXPECT_EQ(inv.odd, (InventoryOdd{10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

TEST(InventoryRecords, OddLotsOnlyForPlainStock) {
    // Every code here maps to some type other than Stock, including the UnSupported and UnDefined
    // ones, and each must lose its odd lots. Code 0 (Stock) is covered by the test above.
    for (const auto& [code, type] : {std::pair{3, OrderType::Margin}, std::pair{4, OrderType::Short},
                                     std::pair{6, OrderType::SBL}, std::pair{10, OrderType::DayTrade},
                                     std::pair{5, OrderType::UnSupported}, std::pair{7, OrderType::UnDefined}}) {
        auto inner = deserialize<InventoryInner>(parse_json(position_with("fsno", std::to_string(code))));
        ASSERT_TRUE(inner.has_value()) << code;
        const auto inv = Inventory::from_inner(std::move(*inner));
        EXPECT_EQ(inv.order_type, type);
        EXPECT_EQ(inv.odd, InventoryOdd{}) << code;
        // The board-lot quantities are copied for every order type; only `odd` is cleared.
        EXPECT_EQ(inv.lastday_qty, 1000);
    }
}

TEST(InventoryRecords, RefusalsInTheirOrder) {
    // Own keys first, then the board-lot part, then the odd-lot part; bad values before missing keys.
    const std::string no_fsdz = position_with("fsdz", "");
    // With both `symb` and `fsdo` gone, the own key `symb` is expected, because own keys are
    // checked before the board-lot part.
    const std::string no_symb_fsdo = [] {
        auto v = parse_json(position);
        v.erase("symb");
        v.erase("fsdo");
        return json::write(v);
    }();
    // With `fsda` and `fsde` both gone, the board-lot `fsda` is reported, because that part comes
    // before the odd-lot part.
    const std::string no_fsda_fsde = [] {
        auto v = parse_json(position);
        v.erase("fsda");
        v.erase("fsde");
        return json::write(v);
    }();
    // A bad odd-lot value still loses to a missing own key: the parts are checked in order, so
    // `symb` is reported before `fsde` is reached.
    const std::string bad_fsde_no_symb = [] {
        auto v = parse_json(position);
        v.erase("symb");
        v["fsde"] = 1.5;
        return json::write(v);
    }();
    // 2147483648 is one past the i32 maximum, so it is refused as a value, not as a type. `comp`
    // and `fsno` accept only JSON numbers, so their quoted forms are refused. A whole position
    // given as an array or as null is refused as a whole.
    const std::pair<std::string, std::string_view> cases[] = {
        {no_fsdz, "missing field `fsdz`"},
        {no_symb_fsdo, "missing field `symb`"},
        {no_fsda_fsde, "missing field `fsda`"},
        {position_with("fscn", ""), "missing field `fscn`"},
        {bad_fsde_no_symb, "missing field `symb`"},
        {position_with("fsdm", "null"), "invalid type: null, expected i32"},
        {position_with("date", "null"), "invalid type: null, expected a string"},
        {position_with("fsde", "1.5"), "invalid type: floating point `1.5`, expected i32"},
        {position_with("fsca", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
        {position_with("comp", R"("6460")"), R"(invalid type: string "6460", expected f64)"},
        {position_with("fsno", R"("0")"), R"(invalid type: string "0", expected i64)"},
        {"[\"20240102\"]", "invalid type: sequence, expected struct InventoryInner"},
        {"null", "invalid type: null, expected struct InventoryInner"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<InventoryInner>(text), message) << text;
}

TEST(InventoryRecords, EnvelopeByKeyAndByPosition) {
    // An envelope reads by key, as an object with or without `XBFTXACC`, or by position, as an
    // array of exactly one element. The `<read>` cases are the ones it accepts; empty or longer
    // arrays are refused by length.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"XBFTXACC":{"XBBACCFSS":{}}})", "<read>"},
        {R"({"TAStatus":{}})", "<read>"},
        {R"([null])", "<read>"},
        {R"([])", "invalid length 0, expected struct InventoryResponse with 1 element"},
        {R"([1,2])", "invalid length 2, expected fewer elements in array"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<InventoryResponse>(text), message) << text;
    // An explicit null for `XBFTXACC` reads as no block, the same as a missing key.
    EXPECT_FALSE(deserialize<InventoryResponse>(parse_json(R"({"XBFTXACC":null})"))->block.has_value());
}

TEST(InventoryRecords, ListFromReply) {
    // Wraps a list text in the two nested `XBBACCFSS` objects, where list_from_reply looks for it.
    const auto reply = [](std::string_view list) {
        return parse_json(std::string(R"({"XBBACCFSS":{"XBBACCFSS":)") + std::string(list) + "}}");
    };
    auto two = Inventory::list_from_reply(reply(std::string("[") + std::string(position) + "," +
                                                position_with("symb", R"("2317")") + "]"));
    ASSERT_TRUE(two.has_value()) << two.error().message();
    ASSERT_EQ(two->size(), 2U);
    EXPECT_EQ(two->at(1).stock_no, "2317");
    // An empty list gives zero positions, not an empty-target error.
    EXPECT_TRUE(Inventory::list_from_reply(reply("[]"))->empty());

    const Error empty_target = sdk_error(Kind::EmptyTargetResponseError);
    // Expected results: no block, no `XBBACCFSS`, or a wrapper without its inner list each give
    // EmptyTargetResponseError. A bad element, a map where the list belongs, or a block that is
    // not an object each give ResponseParseError carrying the reading message.
    const std::pair<std::optional<json::Value>, Error> failures[] = {
        {std::nullopt, empty_target},
        {parse_json("{}"), empty_target},
        {parse_json(R"({"XBBACCFSS":{}})"), empty_target},
        {reply(std::string("[") + position_with("ptid", "") + "]"),
         sdk_error(Kind::ResponseParseError, "missing field `ptid`")},
        {reply("{}"), sdk_error(Kind::ResponseParseError, "invalid type: map, expected a sequence")},
        {parse_json(R"("none")"), sdk_error(Kind::ResponseParseError, R"(invalid type: string "none", expected a map)")},
    };
    for (const auto& [block, expected] : failures) {
        const auto r = Inventory::list_from_reply(block);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), expected) << r.error().message();
    }
    // The message shown to users embeds the reading message inside fixed text.
    EXPECT_EQ(sdk_error(Kind::ResponseParseError, "missing field `ptid`").message(),
              "回傳格式解析失敗, 原因 missing field `ptid` 請洽所屬營業員");
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock::inventory

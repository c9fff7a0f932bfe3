/*
 * Tests reading a futures/options order notice into FutOptOrderResult, through read_order, from
 * both the keyed object form and the 44-element array form, and pin the exact wording of each
 * reading error. Further tests trace the values derived from raw keys: market type from domn, lino
 * and sess with its Info log line, status, the pre-order flag, last time and error message. The
 * per-change detail records are also tested, including how their prices are split by lot counts. A
 * faulty change history is checked to leave details absent and log one Warn line while the order
 * still reads.
 */
#include "tavik/models/futopt/order_result.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "logging/log.hpp"

namespace sdk_core::tavik::models::futopt::order_result {
namespace {

using constants::BSAction;
using constants::CallPut;
using constants::FutOptMarketType;
using constants::FutOptOrderType;
using constants::FutOptPriceType;
using constants::TimeInForce;

json::Value from(std::string_view text) { return *json::parse(text); }

// The record read from a body built as a tree, as from the text of that tree.
Result<FutOptOrderResult> read_order(const json::Value& node) { return FutOptOrderResult::from_value(json::Document(node)); }

// Yields "<read>" when the body reads, so a case that expects an error text fails visibly instead
// of being compared with an empty message.
std::string error_of(json::Value node) {
    auto r = read_order(node);
    return r ? std::string("<read>") : r.error().message();
}

// Keeps only Warn-level messages, in capture order, so Info lines such as the market-type notice
// do not count against the one expected warning.
std::vector<std::string> warn_lines(const logging::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
        if (r.level == logging::Level::Warn) out.push_back(r.message);
    }
    return out;
}

// An order notice body as the gateway pushes it, every key of the record present, keys the record
// does not name (the notice texts) among them.
constexpr std::string_view full_body = R"({
  "XBFTXSTTS": {"XBFTXSTTS": [
    {"tttp": 50, "tttm": "093001", "ttov": 3, "ttva": 2, "ttor": 3000.0, "ttra": 4000.0, "ttck": "9090"},
    {"tttp": 30, "tttm": "093500", "ttov": 2, "ttva": 1, "ttor": 1000, "ttra": 2000, "zzzz": [1]}
  ]},
  "_oxtp": 10, "asty": 2, "capu": 1, "clor": "my-tag", "comm": "X0001", "comp": 6460, "curr": "NTD",
  "date": "20241218", "domn": 2, "exdt": 202412, "lino": 2, "losh": 1, "mark": "TAIFEX", "seed": 202501,
  "secp": 2, "sels": 2, "sesp": 180000, "sess": 0, "sesy": "TXO18000A5", "sett": "9876543", "stpr": 175000,
  "symb": "TXO17500L4", "ttck": "0000", "ttec": "tt error", "tten": "新單", "ttor": 55.5, "ttov": 3,
  "ttpt": 0, "ttst": 24, "tttm": "093501", "txcn": 20, "txec": "tx error", "txem": 12.5, "txex": 1,
  "txpr": 55.5, "txpt": 0, "txse": "S0001", "txsh": 3, "txst": 10, "txtm": "093000", "txtr": 0, "txun": 1,
  "txvp": 56.0, "txvs": 2
})";

// The record that full_body must read to, in both forms. Keys the record does not name, such as
// tten, leave no trace in it.
FutOptOrderResult full_expected() {
    FutOptOrderResult r;
    r.function_type = 10;
    r.date = "20241218";
    r.seq_no = "S0001";
    // comp arrives as the number 6460 and is kept as its text.
    r.branch_no = "6460";
    r.account = "9876543";
    r.order_no = "X0001";
    r.asset_type = 2;
    r.market = "TAIFEX";
    r.market_type = FutOptMarketType::Option;
    r.symbol = "TXO17500L4";
    r.unit = 1;
    r.currency = "NTD";
    r.expiry_date = "202412";
    // stpr 175000 is divided by ten; likewise sesp 180000 gives 18000.0 below and stpr 1850 gives
    // 185.0 in ValueFormsOfTheContractKeys.
    r.strike_price = 17500.0;
    r.call_put = CallPut::Call;
    r.buy_sell = BSAction::Buy;
    r.symbol_leg2 = "TXO18000A5";
    r.expiry_date_leg2 = "202501";
    r.strike_price_leg2 = 18000.0;
    r.call_put_leg2 = CallPut::Put;
    r.buy_sell_leg2 = BSAction::Sell;
    r.price_type = FutOptPriceType::Limit;
    r.price = 55.5;
    r.after_price = 56.0;
    r.lot = 3;
    r.after_lot = 2;
    r.time_in_force = TimeInForce::IOC;
    r.order_type = FutOptOrderType::New;
    // ttst 24 gives status 4; txst is 10, not 0, so this is no pre-order.
    r.status = 4;
    r.is_pre_order = false;
    r.after_price_type = FutOptPriceType::Limit;
    r.filled_lot = 1;
    r.filled_money = 12.5;
    r.before_lot = 3;
    r.before_price = 55.5;
    r.user_def = "my-tag";
    // tttm "093501" wins over txtm "093000".
    r.last_time = "093501";
    // First change: tttp 50 divides ttor 3000 by ttov 3 and ttra 4000 by ttva 2, keeps ttra 4000
    // as filled money, and maps ttck "9090" to the fixed text. Second change: tttp 30 keeps ttor
    // and ttra whole and has no filled money.
    r.details = std::vector<FutOptOrderDetail>{
        {50, "093001", 3, 2, 1000.0, 2000.0, 4000.0, std::string(price_stabilisation_text)},
        {30, "093500", 2, 1, 1000.0, 2000.0, std::nullopt, std::nullopt},
    };
    // txec wins over ttec, and ttck "0000" is not "9090", so the fixed text is not used.
    r.error_message = "tx error";
    return r;
}

// The keys in the order of the array form.
constexpr std::string_view positions[] = {
    "_oxtp", "domn", "date", "lino", "sess", "txse", "comp", "sett", "comm", "asty", "mark",
    "symb",  "txun", "curr", "exdt", "stpr", "capu", "losh", "sesy", "seed", "sesp", "secp",
    "sels",  "txpt", "txpr", "txvp", "txsh", "txvs", "txcn", "txtr", "txst", "ttst", "txex",
    "txem",  "txtm", "ttov", "ttor", "ttpt", "clor", "tttm", "ttec", "txec", "ttck", "XBFTXSTTS"};

// Builds the positional form from the first length names in positions, putting null where the
// object lacks a key. Lengths below 44 build the truncated arrays used by the length checks.
json::Value as_array(const json::Value& object, std::size_t length) {
    json::Value out = json::Value::array();
    for (std::size_t k = 0; k < length; ++k) {
        const auto key = std::string(positions[k]);
        out.push_back(object.contains(key) ? object.at(key) : json::Value());
    }
    return out;
}

TEST(FutOptOrderResult, ReadsAGatewayNoticeBodyByKeyAndByPosition) {
    auto by_key = read_order(from(full_body));
    ASSERT_TRUE(by_key.has_value()) << by_key.error().message();
    EXPECT_EQ(*by_key, full_expected());

    // The change history in array form too: the wrapper is an array holding the list.
    json::Value object = from(full_body);
    // Index 43 is the change history, which as_array copies in keyed form and which is replaced
    // just below.
    json::Value array = as_array(object, 44);
    json::Value changes = json::Value::array();
    // Each change becomes a 7-element array. The second entry has no ttck, so null fills its last
    // slot, and its extra zzzz key is dropped.
    for (const auto& entry : object["XBFTXSTTS"]["XBFTXSTTS"]) {
        changes.push_back(json::Value::array({entry["tttp"], entry["tttm"], entry["ttov"], entry["ttva"],
                                                   entry["ttor"], entry["ttra"], entry.value("ttck", json::Value())}));
    }
    // In array form the wrapper is itself an array whose single element is the list.
    array[43] = json::Value::array({std::move(changes)});
    auto by_position = read_order(array);
    ASSERT_TRUE(by_position.has_value()) << by_position.error().message();
    EXPECT_EQ(*by_position, full_expected());
}

// The keys the record requires; every other field stays absent or at its default.
constexpr std::string_view minimal_body =
    R"({"comp":6460,"date":"20241218","domn":2,"lino":1,"sett":"9876543","txse":"S0001"})";

TEST(FutOptOrderResult, OnlyTheRequiredKeysLeaveEverythingElseAbsent) {
    auto r = read_order(from(minimal_body));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    FutOptOrderResult expected;
    expected.date = "20241218";
    expected.seq_no = "S0001";
    expected.branch_no = "6460";
    expected.account = "9876543";
    // domn 2 with lino 1 and no sess gives Future even in the smallest body.
    expected.market_type = FutOptMarketType::Future;
    EXPECT_EQ(*r, expected);
}

// The minimal body with one key set to a raw JSON value, or removed when the value is empty.
json::Value minimal_with(std::initializer_list<std::pair<std::string_view, std::string_view>> changes) {
    json::Value body = from(minimal_body);
    for (const auto& [key, value] : changes) {
        if (value.empty()) {
            body.erase(std::string(key));
        } else {
            // The value is parsed as JSON, so "null" sets the key to JSON null rather than
            // removing it.
            body[std::string(key)] = from(value);
        }
    }
    return body;
}

TEST(FutOptOrderResult, ReadingErrorsAreTheExactTexts) {
    struct Case {
        json::Value node;
        std::string_view message;
    };
    // Missing keys and mistyped values each give a fixed text. Key names are case-sensitive, so
    // TXSE does not stand in for txse. An i32 field rejects 1.0 as well as 3000000000. Enum codes
    // outside the mapping for CallPut, such as capu 3 or secp 0, fail with the enum's own text.
    const Case cases[] = {
        {minimal_with({{"domn", ""}, {"sett", ""}}), "missing field `domn`"},
        {minimal_with({{"lino", ""}}), "missing field `lino`"},
        {minimal_with({{"txse", ""}, {"TXSE", R"("S1")"}}), "missing field `txse`"},
        {minimal_with({{"comp", R"("6460")"}}), R"(invalid type: string "6460", expected f64)"},
        {minimal_with({{"date", "null"}}), "invalid type: null, expected a string"},
        {minimal_with({{"exdt", "20241218.5"}}), "invalid type: floating point `20241218.5`, expected i64"},
        {minimal_with({{"exdt", R"("20241218")"}}), R"(invalid type: string "20241218", expected i64)"},
        {minimal_with({{"_oxtp", "3000000000"}}), "invalid value: integer `3000000000`, expected i32"},
        {minimal_with({{"ttov", "3000000000"}}), "invalid value: integer `3000000000`, expected i32"},
        {minimal_with({{"capu", "3"}}), "3 parse CallPut to Enum error"},
        {minimal_with({{"secp", "0"}}), "0 parse CallPut to Enum error"},
        {minimal_with({{"lino", "1.0"}}), "invalid type: floating point `1`, expected i32"},
        // Of two wrong values the smaller key's is reported; a wrong value before a missing key.
        {minimal_with({{"comm", "5"}, {"asty", R"("x")"}}), R"(invalid type: string "x", expected i32)"},
        {minimal_with({{"symb", "5"}, {"date", ""}}), "invalid type: integer `5`, expected a string"},
        {from(R"("abc")"), R"(invalid type: string "abc", expected struct FutOptOrderResultHidden)"},
        {from("null"), "invalid type: null, expected struct FutOptOrderResultHidden"},
        {from("5"), "invalid type: integer `5`, expected struct FutOptOrderResultHidden"},
        {as_array(from(minimal_body), 14),
         "invalid length 18, expected struct FutOptOrderResultHidden with 44 elements"},
        {as_array(from(minimal_body), 42),
         "invalid length 42, expected struct FutOptOrderResultHidden with 44 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.node), c.message) << c.node.dump();
    // One element past the 44 fields fails with a length error worded differently from a short
    // array.
    json::Value too_long = as_array(from(minimal_body), 44);
    too_long.push_back(json::Value());
    EXPECT_EQ(error_of(std::move(too_long)), "invalid length 45, expected fewer elements in array");

    // 43 and 44 elements read; the change history is the only element that may be left off.
    for (std::size_t length : {43U, 44U}) {
        auto r = read_order(as_array(from(minimal_body), length));
        ASSERT_TRUE(r.has_value()) << length << ": " << r.error().message();
        // domn, lino and sess come from the minimal body in positional form too, so the type is
        // still Future.
        EXPECT_EQ(r->market_type, FutOptMarketType::Future);
        EXPECT_FALSE(r->details.has_value());
    }
}

TEST(FutOptOrderResult, ValueFormsOfTheContractKeys) {
    // Each key shows a value form. comp and exdt are numbers kept as their text, and stpr 1850 is
    // scaled to 185.0. Nulls leave the field absent. txsh beyond i32 is kept whole as the lot.
    // Codes without a mapping (losh 101, txtr 9) become UnSupported instead of failing the read.
    auto r = read_order(minimal_with(
        {{"comp", "1234"}, {"exdt", "20241218"}, {"stpr", "1850"}, {"sesp", "null"}, {"seed", "null"},
         {"txsh", "3000000000"}, {"txem", "12.5"}, {"_oxtp", "null"}, {"losh", "101"}, {"txtr", "9"}}));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->branch_no, "1234");
    EXPECT_EQ(r->expiry_date, "20241218");
    EXPECT_EQ(r->strike_price, 185.0);
    EXPECT_FALSE(r->strike_price_leg2.has_value());
    EXPECT_FALSE(r->expiry_date_leg2.has_value());
    EXPECT_EQ(r->lot, 3000000000);
    EXPECT_EQ(r->filled_money, 12.5);
    EXPECT_FALSE(r->function_type.has_value());
    EXPECT_EQ(r->buy_sell, BSAction::UnSupported);
    EXPECT_EQ(r->order_type, FutOptOrderType::UnSupported);
}

TEST(FutOptOrderResult, TheChangeHistoryNeverFailsTheOrder) {
    // Reads to a detail holding only the time, before lot and before price. The extra key is
    // ignored, and with no tttp nothing is divided by lots.
    constexpr std::string_view good = R"({"tttm":"0930","ttov":5,"ttor":5,"extra":"x"})";
    struct Case {
        std::string value;     // under `XBFTXSTTS`; empty: the key is absent
        std::ptrdiff_t count;  // entries read, -1 for no list
        std::string_view warn;  // the reading error the one Warn line names; empty: no line
    };
    // An absent key, null, an empty object or a null list leave details absent without a warning,
    // while an empty list gives zero entries. Each malformed shape below drops the whole list and
    // logs one Warn line, including one bad entry among good ones.
    const Case cases[] = {
        {"", -1, ""},
        {"null", -1, ""},
        {"{}", -1, ""},
        {R"({"XBFTXSTTS":null})", -1, ""},
        {R"({"XBFTXSTTS":[]})", 0, ""},
        {R"({"XBFTXSTTS":[)" + std::string(good) + "]}", 1, ""},
        {"[[" + std::string(good) + "," + std::string(good) + "]]", 2, ""},
        {"5", -1, "invalid type: integer `5`, expected struct Wrapper"},
        {R"("list")", -1, R"(invalid type: string "list", expected struct Wrapper)"},
        {"[]", -1, "invalid length 0, expected struct Wrapper with 1 element"},
        {"[[],[]]", -1, "invalid length 2, expected fewer elements in array"},
        {R"({"XBFTXSTTS":{}})", -1, "invalid type: map, expected a sequence"},
        {R"({"XBFTXSTTS":[)" + std::string(good) + R"(,{"tttp":1}]})", -1, "missing field `tttm`"},
        {R"({"XBFTXSTTS":[{"tttm":null}]})", -1, "invalid type: null, expected a string"},
        {R"({"XBFTXSTTS":[[null,"0930",null,null,null,null]]})", -1,
         "invalid length 6, expected struct FutOptOrderDetailHidden with 7 elements"},
    };
    for (const auto& c : cases) {
        logging::LogCapture capture;
        json::Value body = from(minimal_body);
        // An empty value leaves the minimal body without the key.
        if (!c.value.empty()) body["XBFTXSTTS"] = from(c.value);
        auto r = read_order(body);
        // The order itself must read whatever the history holds.
        ASSERT_TRUE(r.has_value()) << c.value << ": " << r.error().message();
        if (c.count < 0) {
            EXPECT_FALSE(r->details.has_value()) << c.value;
        } else {
            ASSERT_TRUE(r->details.has_value()) << c.value;
            ASSERT_EQ(std::ssize(*r->details), c.count) << c.value;
            // Every entry read equals the one good entry.
            for (const auto& d : *r->details) {
                EXPECT_EQ(d, (FutOptOrderDetail{std::nullopt, "0930", 5, std::nullopt, 5.0, std::nullopt,
                                                std::nullopt, std::nullopt}));
            }
        }
        const auto warns = warn_lines(capture);
        if (c.warn.empty()) {
            EXPECT_TRUE(warns.empty()) << c.value;
        } else {
            ASSERT_EQ(warns.size(), 1U) << c.value;
            EXPECT_NE(warns[0].find(c.warn), std::string::npos) << warns[0];
        }
    }
}

TEST(FutOptOrderResult, MarketTypeFromDomainLineAndSession) {
    struct Case {
        std::string_view domn, lino, sess;  // sess empty: absent
        FutOptMarketType type;
        std::string_view line;  // the Info line, empty: none
    };
    // With domn 2, lino 1 and 2 give Future and Option, and 31 and 32 give their night forms; lino
    // 11 or 12 gives UnSupported. lino 3, or domn 1 with lino 1, gives UnDefined. sess 50 or 62
    // gives UnSupported even where domn and lino alone would not. An absent sess is printed as 0.
    const Case cases[] = {
        {"2", "1", "", FutOptMarketType::Future, ""},
        {"2", "2", "0", FutOptMarketType::Option, ""},
        {"2", "31", "", FutOptMarketType::FutureNight, ""},
        {"2", "32", "1", FutOptMarketType::OptionNight, ""},
        {"2", "11", "", FutOptMarketType::UnSupported, "unsupported FutOptMarketType. domn=2, lino=11, sess=0"},
        {"2", "12", "3", FutOptMarketType::UnSupported, "unsupported FutOptMarketType. domn=2, lino=12, sess=3"},
        {"2", "3", "", FutOptMarketType::UnDefined, "undefined FutOptMarketType. domn=2, lino=3, sess=0"},
        {"1", "1", "", FutOptMarketType::UnDefined, "undefined FutOptMarketType. domn=1, lino=1, sess=0"},
        {"2", "1", "50", FutOptMarketType::UnSupported, "unsupported FutOptMarketType. domn=2, lino=1, sess=50"},
        {"7", "9", "62", FutOptMarketType::UnSupported, "unsupported FutOptMarketType. domn=7, lino=9, sess=62"},
    };
    for (const auto& c : cases) {
        logging::LogCapture capture;
        // An empty sess erases a key the minimal body lacks, so sess stays absent.
        auto r = read_order(minimal_with({{"domn", c.domn}, {"lino", c.lino}, {"sess", c.sess}}));
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->market_type, c.type) << c.domn << "/" << c.lino << "/" << c.sess;
        // Only lines under the record's log target are compared, and each of them must be at Info
        // level.
        const auto lines = capture.messages(log_target);
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.domn << "/" << c.lino;
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{std::string(c.line)});
            for (const auto& rec : capture.records()) {
                if (rec.target == log_target) {
                    EXPECT_EQ(rec.level, logging::Level::Info);
                }
            }
        }
    }
}

TEST(FutOptOrderResult, DerivedStatusTimeAndErrorMessage) {
    struct Case {
        std::initializer_list<std::pair<std::string_view, std::string_view>> keys;
        std::optional<std::int32_t> status;
        bool pre_order;
        std::string_view last_time;
        std::optional<std::string> error;
    };
    const std::string fixed(price_stabilisation_text);
    // status comes from ttst when present (24 gives 4, while 3 and -14 stay as they are), else
    // from txst. is_pre_order is true in the cases where txst is 0. The last time prefers tttm
    // over txtm. The error prefers txec over ttec. A ttck of exactly "9090" replaces both with the
    // fixed text; a trailing space or an extra digit does not match.
    const Case cases[] = {
        {{}, std::nullopt, false, "", std::nullopt},
        {{{"ttst", "24"}, {"txst", "0"}}, 4, true, "", std::nullopt},
        {{{"ttst", "-14"}}, -14, false, "", std::nullopt},
        {{{"ttst", "3"}, {"txst", "10"}}, 3, false, "", std::nullopt},
        {{{"txst", "0"}}, 0, true, "", std::nullopt},
        {{{"txst", "30"}, {"txtm", R"("0900")"}}, 30, false, "0900", std::nullopt},
        {{{"tttm", R"("0930")"}, {"txtm", R"("0900")"}}, std::nullopt, false, "0930", std::nullopt},
        {{{"ttec", R"("tt")"}}, std::nullopt, false, "", "tt"},
        {{{"ttec", R"("tt")"}, {"txec", R"("tx")"}}, std::nullopt, false, "", "tx"},
        {{{"txec", R"("tx")"}, {"ttck", R"("9090")"}}, std::nullopt, false, "", fixed},
        {{{"ttck", R"("9090")"}}, std::nullopt, false, "", fixed},
        {{{"txec", R"("tx")"}, {"ttck", R"("90901")"}}, std::nullopt, false, "", "tx"},
        {{{"ttec", R"("tt")"}, {"ttck", R"("9090 ")"}}, std::nullopt, false, "", "tt"},
    };
    for (const auto& c : cases) {
        // last_time is an empty string, not absent, when neither time key is given.
        auto r = read_order(minimal_with(c.keys));
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->is_pre_order, c.pre_order);
        EXPECT_EQ(r->last_time, c.last_time);
        EXPECT_EQ(r->error_message, c.error);
    }
}

TEST(FutOptOrderDetail, PricesOfATotalChangeAreDividedByTheLots) {
    using O = std::optional<double>;
    struct Case {
        FutOptOrderDetailHidden hidden;
        O before_price, after_price, filled_money;
        std::optional<std::string> error;
    };
    const std::string fixed(price_stabilisation_text);
    // Only tttp 50 divides: ttor by ttov gives the before price, and ttra by ttva the after price,
    // with ttra kept as filled money. With ttva absent the after price stays 6000.0. Other or
    // missing tttp values keep both totals and leave filled money absent. A ttck of exactly "9090"
    // gives the fixed text.
    const Case cases[] = {
        {{50, "t", 3, std::nullopt, 3000.0, 6000.0, std::nullopt}, 1000.0, 6000.0, 6000.0, std::nullopt},
        {{10, "t", 3, std::nullopt, 3000.0, 6000.0, std::nullopt}, 3000.0, 6000.0, std::nullopt, std::nullopt},
        {{std::nullopt, "t", 3, 2, 3000.0, 6000.0, std::nullopt}, 3000.0, 6000.0, std::nullopt, std::nullopt},
        {{50, "t", 4, 2, std::nullopt, std::nullopt, std::nullopt}, O{}, O{}, O{}, std::nullopt},
        // Zero lots give a price of 0, never an infinite or not-a-number one.
        {{50, "t", 0, 0, 3000.0, 0.0, std::nullopt}, 0.0, 0.0, 0.0, std::nullopt},
        {{50, "t", 2, 0, 0.0, 6000.0, "9090"}, 0.0, 0.0, 6000.0, fixed},
        {{30, "t", 1, 1, 1.0, 2.0, "9091"}, 1.0, 2.0, O{}, std::nullopt},
        {{30, "t", 1, 1, 1.0, 2.0, "9090 "}, 1.0, 2.0, O{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // from_hidden takes its argument by move, so a copy goes in and c.hidden stays intact for
        // the checks below.
        auto hidden = c.hidden;
        const auto d = FutOptOrderDetail::from_hidden(std::move(hidden));
        EXPECT_EQ(d.function_type, c.hidden.tttp);
        EXPECT_EQ(d.modified_time, "t");
        EXPECT_EQ(d.before_lot, c.hidden.ttov);
        EXPECT_EQ(d.after_lot, c.hidden.ttva);
        EXPECT_EQ(d.before_price, c.before_price);
        EXPECT_EQ(d.after_price, c.after_price);
        EXPECT_EQ(d.filled_money, c.filled_money);
        EXPECT_EQ(d.error_message, c.error);
    }
}

}  // namespace
}  // namespace sdk_core::tavik::models::futopt::order_result

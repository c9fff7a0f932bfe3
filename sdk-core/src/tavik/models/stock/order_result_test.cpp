/*
 * Tests the order-result readers from wire text to public records. The cases cover exact
 * reading-error texts, the array form of records, rounding of filled money and the lenient change
 * history. They also cover the choice among paired status, time and error fields, market
 * classification with its log lines, kind-50 totals, the reply readers' error kinds and the change
 * records built from an order. Small helpers parse JSON text, read a record and turn the outcome
 * into one comparable string, or build an order from the five required keys plus extra keys. Log
 * output is checked through a LogCapture made for each case.
 */
#include "tavik/models/stock/order_result.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "logging/log.hpp"

namespace sdk_core::tavik::models::stock::order_result {
namespace {

using constants::MarketType;
using Kind = types::SdkError::Kind;

// A parse failure is recorded as a test failure and yields an empty Value, so the test still
// reaches its own checks.
json::Value from(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

// Success maps to the sentinel "<read>", so successes and error texts can share one table of
// expected strings.
template <class R>
std::string error_reading(std::string_view text) {
    auto r = deserialize<R>(from(text));
    return r ? std::string("<read>") : r.error().message();
}

// The five required keys; tests add to them.
constexpr std::string_view required_keys = R"("comp":6460,"date":"20240102","domn":1,"sett":"0012345","txse":"7")";

// The extra text is spliced in after the required keys. On failure the test is marked failed and a
// default OrderResult comes back, so the field checks fail too instead of touching an empty
// result.
OrderResult order_from(std::string_view extra) {
    std::string text = "{" + std::string(required_keys);
    if (!extra.empty()) text.append(",").append(extra);
    text += "}";
    auto r = OrderResult::from_value(json::Document(from(text)));
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
    return r ? std::move(*r) : OrderResult{};
}

// An order reply as the gateway sends it: the order changed once, with the gateway's notice keys.
constexpr std::string_view order_reply = R"({
  "TAStatus": {"cause": "", "code": 0, "count": 1, "date": "20240102", "erro": "0", "time": "090130"},
  "XBFTXORD": {
    "_oxtp": 15, "asty": 0, "clor": "my-order", "comm": "A0001", "comp": 6460, "date": "20240102",
    "domn": 1, "lino": 0, "losh": 1, "mark": "TSE", "sess": 0, "sett": "0012345", "symb": "2330",
    "ttec": "", "ttor": 580.5, "ttov": 1000, "ttpt": 0, "ttst": 14, "tttm": "090130456", "txcn": 0,
    "txem": 579000.4, "txen": "改價成功", "txex": 1000, "txpr": 580.5, "txpt": 0, "txse": "1234567",
    "txsh": 1000, "txst": 10, "txtm": "090001123", "txtr": 0, "txun": 1000, "txvp": 579, "txvs": 1000,
    "XBFTXSTTS": {"XBFTXSTTS": [
      {"tttm": "090001123", "tttp": 0, "ttov": 0, "ttva": 1000, "ttra": 580.5},
      {"tttm": "090130456", "tttp": 15, "ttor": 580.5, "ttov": 1000, "ttra": 579, "ttva": 1000}
    ]}
  }
})";

// Kinds 0 and 15 are not 50, so the change entries keep their raw prices and get no filled money.
// ttst 14 reports status 4, txem 579000.4 rounds to 579000, and tttm wins over txtm for last_time.
// The error text comes from ttec because txec is absent. The txen key has no field and is ignored.
TEST(StockOrderResult, ReadsAnOrderReplyByKey) {
    auto order = OrderResult::from_reply(from(order_reply));
    ASSERT_TRUE(order) << order.error().message();
    EXPECT_EQ(order->function_type, 15);
    EXPECT_EQ(order->date, "20240102");
    EXPECT_EQ(order->seq_no, "1234567");
    // comp arrives as the number 6460 and is kept as the text "6460".
    EXPECT_EQ(order->branch_no, "6460");
    EXPECT_EQ(order->account, "0012345");
    EXPECT_EQ(order->order_no, "A0001");
    EXPECT_EQ(order->asset_type, 0);
    EXPECT_EQ(order->market, "TSE");
    // domn 1 with lino 0 and sess 0, under a market other than TAIEMG, gives Common.
    EXPECT_EQ(order->market_type, MarketType::Common);
    EXPECT_EQ(order->stock_no, "2330");
    EXPECT_EQ(order->buy_sell, constants::BSAction::Buy);
    EXPECT_EQ(order->price_type, constants::PriceType::Limit);
    EXPECT_EQ(order->price, 580.5);
    EXPECT_EQ(order->quantity, 1000);
    EXPECT_EQ(order->time_in_force, constants::TimeInForce::ROD);
    EXPECT_EQ(order->order_type, constants::OrderType::Stock);
    EXPECT_FALSE(order->is_pre_order);
    EXPECT_EQ(order->status, 4);
    EXPECT_EQ(order->after_price_type, constants::PriceType::Limit);
    EXPECT_EQ(order->after_price, 579.0);
    EXPECT_EQ(order->unit, 1000);
    EXPECT_EQ(order->after_qty, 1000);
    EXPECT_EQ(order->filled_qty, 1000);
    EXPECT_EQ(order->filled_money, 579000);
    EXPECT_EQ(order->before_qty, 1000);
    EXPECT_EQ(order->before_price, 580.5);
    EXPECT_EQ(order->user_def, "my-order");
    EXPECT_EQ(order->last_time, "090130456");
    EXPECT_EQ(order->error_message, "");
    ASSERT_TRUE(order->details.has_value());
    ASSERT_EQ(order->details->size(), 2U);
    // The first entry has no ttor, so its before_price stays absent.
    EXPECT_EQ(order->details->at(0), (OrderDetail{0, "090001123", 0, 1000, std::nullopt, 580.5, std::nullopt}));
    EXPECT_EQ(order->details->at(1), (OrderDetail{15, "090130456", 1000, 1000, 580.5, 579.0, std::nullopt}));
}

// Every optional and defaulted field stays absent when its key is missing.
TEST(StockOrderResult, OnlyTheFiveRequiredKeysAreNeeded) {
    auto h = deserialize<OrderResultHidden>(from("{" + std::string(required_keys) + "}"));
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->comp, "6460");
    EXPECT_FALSE(h->oxtp || h->lino || h->sess || h->comm || h->asty || h->mark || h->symb || h->losh || h->txpt ||
                 h->txpr || h->txsh || h->txcn || h->txst || h->ttst || h->txtr || h->ttpt || h->txvp || h->txun ||
                 h->txvs || h->txex || h->txem || h->ttov || h->ttor || h->clor || h->tttm || h->txtm || h->ttec ||
                 h->txec || h->details);
}

// Messages are compared as full texts, so any change to the reader's wording breaks these cases.
TEST(StockOrderResult, WireErrorsAreTheRulesTexts) {
    const std::string base = std::string(required_keys);
    // comp must be a number even though it is stored as text, and domn 1.0 is rejected as not an
    // integer. 3000000000 overflows i32, and losh is read as an integer code, so 1.0 fails. Key
    // names are case-sensitive, so TXSE does not satisfy txse.
    const std::pair<std::string, std::string_view> cases[] = {
        {R"({"comp":6460,"domn":1,"txse":"7"})", "missing field `date`"},
        {R"({"date":"d","domn":1,"sett":"s","txse":"7"})", "missing field `comp`"},
        {R"({"comp":"6460","date":"d","domn":1,"sett":"s","txse":"7"})",
         R"(invalid type: string "6460", expected f64)"},
        {R"({"comp":6460,"date":"d","domn":1.0,"sett":"s","txse":"7"})", "invalid type: floating point `1`, expected i32"},
        {R"({"comp":6460,"date":null,"domn":1,"sett":"s","txse":"7"})", "invalid type: null, expected a string"},
        {R"({"comp":null,"date":"d","domn":1,"sett":"s","txse":"7"})", "invalid type: null, expected f64"},
        {"{" + base + R"(,"_oxtp":3000000000})", "invalid value: integer `3000000000`, expected i32"},
        {"{" + base + R"(,"txem":"12"})", R"(invalid type: string "12", expected f64)"},
        {"{" + base + R"(,"losh":1.0})", "invalid type: floating point `1`, expected i64"},
        // Present values fail before missing keys; the smallest failing key wins.
        {R"({"_oxtp":"x","comp":6460,"date":5,"sett":"s","txse":"7"})", R"(invalid type: string "x", expected i32)"},
        {R"({"comp":6460,"date":"d","domn":1,"sett":"s","TXSE":"7"})", "missing field `txse`"},
        {R"("abc")", R"(invalid type: string "abc", expected struct OrderResultHidden)"},
        {"null", "invalid type: null, expected struct OrderResultHidden"},
        {"5", "invalid type: integer `5`, expected struct OrderResultHidden"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<OrderResultHidden>(text), message) << text;

    // Change entries may also arrive as arrays in field order. Too few or too many elements give
    // length errors naming the expected count, here 6.
    const std::pair<std::string_view, std::string_view> details[] = {
        {R"({"tttp":1})", "missing field `tttm`"},
        {R"([1,"t",2,3,4.5])", "invalid length 5, expected struct OrderDetailHidden with 6 elements"},
        {R"([1,"t",2,3,4.5,5,6])", "invalid length 7, expected fewer elements in array"},
        {R"({"tttm":null})", "invalid type: null, expected a string"},
    };
    for (const auto& [text, message] : details) EXPECT_EQ(error_reading<OrderDetailHidden>(text), message) << text;

    // The history's own errors, which only show when it is read by itself.
    const std::pair<std::string_view, std::string_view> wrappers[] = {
        {"[]", "invalid length 0, expected struct Wrapper with 1 element"},
        {"[[],[]]", "invalid length 2, expected fewer elements in array"},
        {"[5,[]]", "invalid type: integer `5`, expected a sequence"},
        {"5", "invalid type: integer `5`, expected struct Wrapper"},
        {R"({"XBFTXSTTS":{}})", "invalid type: map, expected a sequence"},
        {R"({"XBFTXSTTS":null,"x":1})", "<read>"},
    };
    // In array form the wrapper takes exactly one element. In object form it accepts unknown keys
    // and a null list.
    for (const auto& [text, message] : wrappers) EXPECT_EQ(error_reading<Wrapper>(text), message) << text;
}

// An array form of n elements: the required positions filled, the others null.
std::string order_array(std::size_t n) {
    // Positions 1, 2, 5, 6 and 7 hold domn, date, txse, comp and sett in field order. Positions at
    // or past n are skipped, so short arrays simply lack them.
    std::vector<std::string> e(n, "null");
    const std::pair<std::size_t, const char*> set[] = {{1, "1"}, {2, R"("d")"}, {5, R"("7")"}, {6, "6460"}, {7, R"("s")"}};
    for (const auto& [k, v] : set) {
        if (k < n) e[k] = v;
    }
    std::string out = "[";
    for (std::size_t k = 0; k < n; ++k) out += (k ? "," : "") + e[k];
    return out + "]";
}

// A short array is accepted only if every missing trailing field is defaulted: 33 elements leaves
// out just the history. Optional fields do not count, so 32 fails. The reported length is the
// first missing position without a default. With 25 elements, txem at position 25 is defaulted, so
// ttov at position 26 is reported, the same as for 26 elements. Likewise 12 and 13 both report 14,
// because losh and txpt are defaulted.
TEST(StockOrderResult, ArrayFormEndsEarlyOnlyWhereFieldsHaveDefaults) {
    const std::pair<std::size_t, std::string_view> cases[] = {
        {34, "<read>"},
        {33, "<read>"},
        {32, "invalid length 32, expected struct OrderResultHidden with 34 elements"},
        {26, "invalid length 26, expected struct OrderResultHidden with 34 elements"},
        {25, "invalid length 26, expected struct OrderResultHidden with 34 elements"},
        {13, "invalid length 14, expected struct OrderResultHidden with 34 elements"},
        {12, "invalid length 14, expected struct OrderResultHidden with 34 elements"},
        {35, "invalid length 35, expected fewer elements in array"},
    };
    for (const auto& [n, message] : cases) EXPECT_EQ(error_reading<OrderResultHidden>(order_array(n)), message) << n;

    // The last bracket is dropped and a 34th element appended. That element is the wrapper in
    // array form: one element holding a list of one change entry, which is itself an array of six.
    std::string with_history = order_array(33);
    with_history.pop_back();
    with_history += R"(,[[[null,"t1",null,null,null,null]]]])";
    auto h = deserialize<OrderResultHidden>(from(with_history));
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->comp, "6460");
    ASSERT_TRUE(h->details.has_value());
    ASSERT_EQ(h->details->size(), 1U);
    EXPECT_EQ(h->details->at(0).tttm, "t1");
}

// Halves round away from zero, values beyond the int64 range saturate at its maximum, and null
// leaves filled money absent.
TEST(StockOrderResult, FilledMoneyIsRounded) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"12.5", 13}, {"-12.5", -13}, {"2.4", 2}, {"1234.5", 1235}, {"-0.5", -1}, {"1e300", most}, {"null", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(order_from(std::string(R"("txem":)") + std::string(value)).filled_money, expected) << value;
    }
}

// Null, a missing list and a null list leave no history and give no warning. Any unreadable shape
// drops the whole history with exactly one warning under the models target, and the order is still
// read. The wrapper errors checked earlier show up here only as that warning.
TEST(StockOrderResult, ChangeHistoryIsReadLeniently) {
    struct Case {
        std::string_view value;
        std::optional<std::size_t> size;  // none: no history
        bool warned;
    };
    const Case cases[] = {
        {"null", std::nullopt, false},
        {"{}", std::nullopt, false},
        {R"({"XBFTXSTTS":null})", std::nullopt, false},
        {R"({"XBFTXSTTS":[]})", 0, false},
        {R"({"XBFTXSTTS":[{"tttm":"a"},{"tttm":"b"}],"other":1})", 2, false},
        {R"([[{"tttm":"a"}]])", 1, false},
        {"5", std::nullopt, true},
        {R"("text")", std::nullopt, true},
        {"[]", std::nullopt, true},
        {R"([[{"tttm":"a"}],[]])", std::nullopt, true},
        {R"({"XBFTXSTTS":[{"tttm":"a"},{"ttov":1}]})", std::nullopt, true},
        {R"({"XBFTXSTTS":[{"tttm":null}]})", std::nullopt, true},
        {R"({"XBFTXSTTS":[[1,"t",2,3,4]]})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        logging::LogCapture capture;
        const auto order = order_from(std::string(R"("XBFTXSTTS":)") + std::string(c.value));
        // The size is compared only when a history is expected, so a wrong presence is reported
        // once.
        EXPECT_EQ(order.details.has_value(), c.size.has_value()) << c.value;
        if (order.details && c.size) {
            EXPECT_EQ(order.details->size(), *c.size) << c.value;
        }
        const auto warnings = capture.messages("sdk_core::tavik::models");
        EXPECT_EQ(warnings.size(), c.warned ? 1U : 0U) << c.value;
    }
    // The warning names the key and carries the reading error, here from the second entry, which
    // lacks tttm.
    logging::LogCapture capture;
    (void)order_from(R"("XBFTXSTTS":{"XBFTXSTTS":[{"tttm":"a"},{"ttov":1}]})");
    EXPECT_EQ(capture.messages("sdk_core::tavik::models"),
              std::vector<std::string>{"unreadable `XBFTXSTTS` list dropped: missing field `tttm`"});
}

// ttst wins over txst for the status and turns values ending in 4 into 4. -14 stays -14, because
// the C++ remainder of -14 by 10 is -4. is_pre_order follows txst alone, so ttst 14 with txst 0
// gives status 4 and still a pre-order.
TEST(StockOrderResult, StatusTimeAndErrorComeFromTheirFirstSource) {
    struct Case {
        std::string_view extra;
        std::optional<std::int32_t> status;
        bool pre_order;
        std::string_view last_time;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"("ttst":14,"txst":0)", 4, true, "", std::nullopt},
        {R"("ttst":24)", 4, false, "", std::nullopt},
        {R"("ttst":104)", 4, false, "", std::nullopt},
        {R"("ttst":13)", 13, false, "", std::nullopt},
        {R"("ttst":-14)", -14, false, "", std::nullopt},
        {R"("ttst":0)", 0, false, "", std::nullopt},
        {R"("txst":0)", 0, true, "", std::nullopt},
        {R"("txst":30)", 30, false, "", std::nullopt},
        {R"("txtm":"t2")", std::nullopt, false, "t2", std::nullopt},
        {R"("tttm":"t1","txtm":"t2")", std::nullopt, false, "t1", std::nullopt},
        {R"("ttec":"e2")", std::nullopt, false, "", "e2"},
        {R"("ttec":"e2","txec":"e1")", std::nullopt, false, "", "e1"},
    };
    for (const auto& c : cases) {
        const auto order = order_from(c.extra);
        EXPECT_EQ(order.status, c.status) << c.extra;
        EXPECT_EQ(order.is_pre_order, c.pre_order) << c.extra;
        EXPECT_EQ(order.last_time, c.last_time) << c.extra;
        EXPECT_EQ(order.error_message, c.error) << c.extra;
    }
}

// Each case checks the result and the exact log lines. An absent line or period prints as 0. With
// lino absent nothing is logged, because 0 and 0 classify silently as Common before the override.
// The market match is exact, so lowercase or a trailing space falls back to the line table.
TEST(StockOrderResult, MarketTypeFromDomainLinePeriodAndMarket) {
    const std::string unsupported = "unsupported MarketType. domn=";
    const std::string undefined = "undefined MarketType. domn=";
    struct Case {
        std::int32_t domn;
        std::optional<std::int32_t> lino, sess;
        std::optional<std::string> mark;
        MarketType expected;
        std::string line;  // the one Info line, or empty for none
    };
    const Case cases[] = {
        {1, 0, 0, {}, MarketType::Common, ""},
        {1, 30, 0, {}, MarketType::Fixing, ""},
        {1, 20, 0, {}, MarketType::IntradayOdd, ""},
        {1, 20, 1, {}, MarketType::Odd, ""},
        {1, 40, 0, {}, MarketType::UnSupported, unsupported + "1, lino=40, sess=0"},
        {1, 25, 0, {}, MarketType::UnDefined, undefined + "1, lino=25, sess=0"},
        {1, 0, 7, {}, MarketType::UnDefined, undefined + "1, lino=0, sess=7"},
        {1, 40, 7, {}, MarketType::UnSupported, unsupported + "1, lino=40, sess=7"},
        {3, 0, 61, {}, MarketType::UnSupported, unsupported + "3, lino=0, sess=61"},
        {2, 12, 0, {}, MarketType::UnSupported, unsupported + "2, lino=12, sess=0"},
        {2, 1, 0, {}, MarketType::UnDefined, undefined + "2, lino=1, sess=0"},
        {3, 0, 0, {}, MarketType::UnDefined, undefined + "3, lino=0, sess=0"},
        {1, 0, 0, "TAIEMG", MarketType::Emg, ""},
        {1, 20, 0, "TAIEMG", MarketType::EmgOdd, ""},
        {1, 25, 0, "TAIEMG", MarketType::Emg, undefined + "1, lino=25, sess=0"},
        {1, 20, 0, "taiemg", MarketType::IntradayOdd, ""},
        {1, 20, 0, "TAIEMG ", MarketType::IntradayOdd, ""},
        {1, std::nullopt, 0, {}, MarketType::UnSupported, ""},
        {1, 40, std::nullopt, {}, MarketType::UnSupported, unsupported + "1, lino=40, sess=0"},
        {1, 20, std::nullopt, "TAIEMG", MarketType::UnSupported, ""},
    };
    for (const auto& c : cases) {
        logging::LogCapture capture;
        // The expected log line doubles as the failure message, so a mismatch shows which
        // combination failed.
        EXPECT_EQ(market_type_of(c.domn, c.lino, c.sess, c.mark), c.expected) << c.line;
        const auto lines = capture.messages(log_target);
        EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
    // And through the order record.
    EXPECT_EQ(order_from(R"("lino":20,"sess":0,"mark":"TAIEMG")").market_type, MarketType::EmgOdd);
    // A missing sess also overrides the TAIEMG result when the market type is derived through the
    // order record.
    EXPECT_EQ(order_from(R"("lino":20,"mark":"TAIEMG")").market_type, MarketType::UnSupported);
}

// Kind 50 divides totals by quantities: 100 over 4 is 25, and an absent quantity divides by 1. The
// after total, such as 300, also becomes the filled money. Kinds 30, 20 and absent keep their raw
// values and give no filled money.
TEST(StockOrderResult, ChangeEntriesOfKind50HoldTotals) {
    struct Case {
        OrderDetailHidden hidden;
        std::optional<double> before_price, after_price, filled_money;
    };
    const Case cases[] = {
        {{50, "t", 4, std::nullopt, 100.0, std::nullopt}, 25.0, std::nullopt, std::nullopt},
        {{50, "t", std::nullopt, std::nullopt, 100.0, std::nullopt}, 100.0, std::nullopt, std::nullopt},
        {{50, "t", std::nullopt, 3, std::nullopt, 300.0}, std::nullopt, 100.0, 300.0},
        {{50, "t", 2, std::nullopt, 1000.0, 300.0}, 500.0, 300.0, 300.0},
        {{30, "t", 2, std::nullopt, 1000.0, 300.0}, 1000.0, 300.0, std::nullopt},
        {{20, "t", 3, 3, std::nullopt, 300.0}, std::nullopt, 300.0, std::nullopt},
        {{std::nullopt, "t", 3, 3, 9.0, 300.0}, 9.0, 300.0, std::nullopt},
        // A zero quantity gives the price 0, never an infinite or undefined one.
        {{50, "t", 0, 0, 100.0, 300.0}, 0.0, 0.0, 300.0},
        {{50, "t", 0, 0, 0.0, 0.0}, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const auto d = OrderDetail::from_hidden(c.hidden);
        EXPECT_EQ(d.function_type, c.hidden.tttp);
        EXPECT_EQ(d.modified_time, "t");
        EXPECT_EQ(d.before_qty, c.hidden.ttov);
        EXPECT_EQ(d.after_qty, c.hidden.ttva);
        EXPECT_EQ(d.before_price, c.before_price);
        EXPECT_EQ(d.after_price, c.after_price);
        EXPECT_EQ(d.filled_money, c.filled_money);
    }
}

// Each failure is checked for its kind and full message. Parse errors wrap the reading error in a
// fixed prefix and suffix, while an absent target carries its own fixed text.
TEST(StockOrderResult, ReplyReadersResults) {
    const std::string order = "{" + std::string(required_keys) + "}";
    const std::string parse_prefix = "回傳格式解析失敗, 原因 ";
    const std::string parse_suffix = " 請洽所屬營業員";
    struct Case {
        std::string body;
        std::optional<Kind> error;  // none: success
        std::string message;        // of the error
    };
    const Case single[] = {
        {R"({"XBFTXORD":)" + order + "}", std::nullopt, ""},
        {R"({"TAStatus":{}})", Kind::EmptyTargetResponseError, "查無資料"},
        {R"({"XBFTXORD":{"date":"d"}})", Kind::ResponseParseError, parse_prefix + "missing field `domn`" + parse_suffix},
        {R"({"XBFTXORD":null})", Kind::EmptyTargetResponseError, "查無資料"},
        {"[1]", Kind::ResponseParseError, parse_prefix + "invalid type: sequence, expected a map" + parse_suffix},
    };
    // A null target counts as absent and gives EmptyTargetResponseError. An array body fails the
    // path lookup itself and gives ResponseParseError.
    for (const auto& c : single) {
        auto r = OrderResult::from_reply(from(c.body));
        EXPECT_EQ(r.has_value(), !c.error) << c.body;
        if (r) {
            EXPECT_EQ(r->seq_no, "7");
            continue;
        }
        const auto* e = r.error().get_if<types::SdkError>();
        ASSERT_NE(e, nullptr) << c.body;
        EXPECT_EQ(e->kind(), *c.error) << c.body;
        EXPECT_EQ(r.error().message(), c.message) << c.body;
    }

    // On success the message column holds the expected count. An outer key holding an empty object
    // or an array has no inner list and counts as an empty target. An inner map, or one bad
    // element, is a parse error carrying that element's failure.
    const Case lists[] = {
        {R"({"XBFTXORDS":{"XBFTXORDS":[)" + order + "," + order + "]}}", std::nullopt, "2"},
        {R"({"XBFTXORDS":{"XBFTXORDS":[]}})", std::nullopt, "0"},
        {R"({"XBFTXORDS":{}})", Kind::EmptyTargetResponseError, "查無資料"},
        {R"({"XBFTXORDS":[]})", Kind::EmptyTargetResponseError, "查無資料"},
        {R"({"XBFTXORDS":{"XBFTXORDS":{}}})", Kind::ResponseParseError,
         parse_prefix + "invalid type: map, expected a sequence" + parse_suffix},
        {R"({"XBFTXORDS":{"XBFTXORDS":[)" + order + R"(,{"date":"d"}]}})", Kind::ResponseParseError,
         parse_prefix + "missing field `domn`" + parse_suffix},
    };
    for (const auto& c : lists) {
        auto r = OrderResult::list_from_reply(from(c.body));
        EXPECT_EQ(r.has_value(), !c.error) << c.body;
        if (r) {
            EXPECT_EQ(std::to_string(r->size()), c.message) << c.body;
            continue;
        }
        const auto* e = r.error().get_if<types::SdkError>();
        ASSERT_NE(e, nullptr) << c.body;
        EXPECT_EQ(e->kind(), *c.error) << c.body;
        EXPECT_EQ(r.error().message(), c.message) << c.body;
    }
    // The plain list reader hands the reading error on unchanged.
    auto plain = OrderResult::read_list(json::Document(from(R"([{"date":"d"}])")));
    ASSERT_FALSE(plain);
    EXPECT_FALSE(plain.error().holds_sdk_error());
    EXPECT_EQ(plain.error().message(), "missing field `domn`");
}

TEST(StockOrderResult, ChangeRecordsFromAnOrder) {
    // make fills in the fixed values itself: ModifyQuantity gets "1" in its fourth field, and
    // CancelOrderRecord gets FunctionType::CancelOrder and "1".
    EXPECT_EQ(ModifyQuantity::make("7", "A1", "20240102", MarketType::Odd, "2330", 2000),
              (ModifyQuantity{"7", "A1", "20240102", "1", MarketType::Odd, "2330", 2000}));
    EXPECT_EQ(CancelOrderRecord::make("7", "", "20240102", "2330"),
              (CancelOrderRecord{constants::FunctionType::CancelOrder, "7", "", "20240102", "1", "2330"}));
}

}  // namespace
}  // namespace sdk_core::tavik::models::stock::order_result

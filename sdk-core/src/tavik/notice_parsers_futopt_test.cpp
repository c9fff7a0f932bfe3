/*
 * Checks the futures/options notice readers three ways: the notice text each reader takes from a
 * body's text keys, the record read from the whole body along with the errors for unreadable
 * bodies, and delivery through a WsConnector connected to the test gateway. Small wrappers turn
 * json::Value trees into json::Document, so the readers get the same node type the connector gives
 * them. The delivery test pushes four notices in order. It expects three callback messages in that
 * same order, while the unreadable fill is logged and skipped and the connector stays alive.
 */
#include "tavik/notice_parsers.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "logging/log.hpp"
#include "tavik/ws_connector.hpp"
#include "testing/test_gateway.hpp"

namespace sdk_core::tavik {
namespace {

using namespace std::chrono_literals;
using models::futopt::FutOptFilledData;
using models::futopt::order_result::FutOptOrderResult;

// Dereferences the parse result. Every text passed here is valid JSON: whole bodies, and the
// single raw values such as "5" or "null" that with_texts sets.
json::Value from(std::string_view text) { return *json::parse(text); }

// The readers, given a body built as a tree: it is read as the connector reads a notice's text.
std::optional<std::string> notice_text(const json::Value& body) { return tavik::notice_text(json::Document(body)); }
// Inside this unnamed namespace these wrappers hide the tavik:: readers of the same names, so the
// tests can pass trees. Because of that, the real readers must be named with tavik:: wherever they
// are meant.
Result<ParsedNotice> parse_futopt_order_notify(const json::Value& body) {
    return tavik::parse_futopt_order_notify(json::Document(body));
}
Result<ParsedNotice> parse_futopt_filled_notify(const json::Value& body) {
    return tavik::parse_futopt_filled_notify(json::Document(body));
}

// The text both readers give in place of the bracketed text when `ttck` is the string "9090".
const std::string fixed_text = "交易所穩定價格機制啟動，剩餘口數已取消";

// A futures order body with no text keys. `_oxtp` 10 is read as function_type (a change below sets
// 20), `domn` 2 gives the Future market type, and the number `comp` becomes the text branch_no
// "6460".
constexpr std::string_view order_body =
    R"({"_oxtp":10,"comp":6460,"date":"20241218","domn":2,"lino":1,"sett":"9876543","txse":"S0001"})";
// A futures fill body with no text keys; removing `fxtm` below makes it unreadable.
constexpr std::string_view fill_body = R"({"agpr":55.25,"agsh":2,"comm":"X0001","comp":6460,"date":"20241218",
  "domn":2,"fxpr":55.5,"fxse":"F0001","fxtm":"093001","losh":1,"sett":"9876543","symb":"TXFL4","txtr":0})";

// One body with the notice-text keys set to raw JSON values (an empty value leaves the key out).
json::Value with_texts(std::string_view body, std::initializer_list<std::pair<const char*, std::string_view>> keys) {
    // Each value is parsed as JSON, so R"("abc")" sets a string and "5" sets a number. Assigning
    // replaces a key the body already has.
    json::Value out = from(body);
    for (const auto& [key, value] : keys) {
        if (!value.empty()) out[key] = from(value);
    }
    return out;
}

// Every case is applied to both bodies and must give the same text from both. The order record
// refuses a `txec`, `ttec` or `ttck` that is not a string, so those cases expect the order read to
// fail while the fill still reads.
TEST(FutOptNoticeParsers, NoticeTextFromTheBodysTextKeys) {
    struct Case {
        std::initializer_list<std::pair<const char*, std::string_view>> keys;
        std::optional<std::string> text;
        bool order_reads = true;  // false where the order record refuses a non-text `txec`, `ttec` or `ttck`
    };
    // Traced: with `txen` the number 7, `tten` "abc" and `ttec` "e", the bracket falls back to
    // "abc" and gives "[abc]e". A `ttck` of the number 9090, or of the string "09090", leaves
    // "[a]".
    const Case cases[] = {
        {{{"txen", R"("abc")"}, {"txec", R"("xyz")"}}, "[abc]xyz"},
        {{{"tten", R"("abc")"}}, "[abc]"},
        {{{"tten", R"("abc")"}, {"txec", "5"}, {"ttec", "null"}}, "[abc]", false},
        {{{"txen", "7"}, {"tten", R"("abc")"}, {"ttec", R"("e")"}}, "[abc]e"},
        {{{"txen", R"("a")"}, {"tten", R"("b")"}, {"txec", R"("c")"}, {"ttec", R"("d")"}}, "[a]c"},
        {{{"txec", R"("xyz")"}}, std::nullopt},
        {{}, std::nullopt},
        {{{"ttck", R"("9090")"}}, fixed_text},
        {{{"txen", R"("a")"}, {"txec", R"("c")"}, {"ttck", R"("9090")"}}, fixed_text},
        {{{"txen", R"("a")"}, {"ttck", "9090"}}, "[a]", false},
        {{{"txen", R"("a")"}, {"ttck", R"("09090")"}}, "[a]"},
    };
    for (const auto& c : cases) {
        auto order = parse_futopt_order_notify(with_texts(order_body, c.keys));
        // Stops the whole test at the first case whose order outcome differs, printing the
        // reader's error.
        ASSERT_EQ(order.has_value(), c.order_reads) << (order ? "" : order.error().message());
        if (order) {
            EXPECT_EQ(order->text, c.text);
            ASSERT_TRUE(std::holds_alternative<FutOptOrderResult>(order->record));
        }

        auto fill = parse_futopt_filled_notify(with_texts(fill_body, c.keys));
        ASSERT_TRUE(fill.has_value()) << fill.error().message();
        EXPECT_EQ(fill->text, c.text);
        ASSERT_TRUE(std::holds_alternative<FutOptFilledData>(fill->record));
    }
    // An array body gives no text, even when it holds a bracketed string.
    EXPECT_EQ(notice_text(from(R"(["[a]",1])")), std::nullopt);  // the keys count only in an object
}

// An array body is read by position, so an empty one is a length mismatch against the 22 fields of
// FutOptFilledData.
TEST(FutOptNoticeParsers, RecordsAreReadFromTheWholeBody) {
    auto order = parse_futopt_order_notify(from(order_body));
    ASSERT_TRUE(order.has_value());
    const auto& o = std::get<FutOptOrderResult>(order->record);
    EXPECT_EQ(o.seq_no, "S0001");
    EXPECT_EQ(o.branch_no, "6460");
    EXPECT_EQ(o.market_type, constants::FutOptMarketType::Future);

    auto fill = parse_futopt_filled_notify(from(fill_body));
    ASSERT_TRUE(fill.has_value());
    const auto& f = std::get<FutOptFilledData>(fill->record);
    EXPECT_EQ(f.filled_no, "F0001");
    EXPECT_EQ(f.filled_lot, 2);

    // A single key of the wrong type or value (`lino` null, `capu` 3) fails the whole notice, and
    // the reader's message passes through unchanged.
    const std::pair<Result<ParsedNotice>, std::string_view> failures[] = {
        {parse_futopt_order_notify(with_texts(order_body, {{"lino", "null"}})), "invalid type: null, expected i32"},
        {parse_futopt_order_notify(from(R"({"txen":"a","domn":2})")), "missing field `date`"},
        {parse_futopt_filled_notify(with_texts(fill_body, {{"capu", "3"}})), "3 parse CallPut to Enum error"},
        {parse_futopt_filled_notify(from("[]")), "invalid length 0, expected struct FutOptFilledData with 22 elements"},
    };
    for (const auto& [result, message] : failures) {
        ASSERT_FALSE(result.has_value()) << message;
        EXPECT_EQ(result.error().message(), message);
    }
}

// Bounds each wait so that a missing callback fails the test instead of hanging it.
constexpr auto kGuard = 30s;  // failure guard only

class FutOptNoticeDelivery : public testing::GatewaySuite {
protected:
    // The connector is destroyed before GatewaySuite::TearDown runs.
    void TearDown() override {
        connector_.reset();
        GatewaySuite::TearDown();
    }
    std::unique_ptr<WsConnector> connector_;
};

TEST_F(FutOptNoticeDelivery, PushedNoticesBecomeCallbackMessages) {
    logging::LogCapture capture;
    // Only the futures/options parsers are set, since only futures/options topics are pushed here.
    NoticeParsers parsers;
    // Qualified so that Parser gets the json::Node readers, not the tree-taking wrappers.
    parsers.futopt_order = tavik::parse_futopt_order_notify;
    parsers.futopt_filled = tavik::parse_futopt_filled_notify;
    auto [callback_tx, callbacks] = channel::unbounded<CallbackMessage>();
    auto [event_tx, events] = channel::unbounded<TransportEvent>();
    WsConnector::Options options;
    options.settle_pause = 0ns;
    connector_ = std::make_unique<WsConnector>(transport::Url::parse(gateway_->url()).value(), std::nullopt, 100s,
                                               std::move(callback_tx), std::move(event_tx), nullptr,
                                               std::move(parsers), options);
    ASSERT_TRUE(connector_->connect());

    json::Value order = with_texts(order_body, {{"txen", R"("新單")"}, {"txec", R"("委託成功")"}});
    // `_oxtp` 20 makes this an order change, and its `ttck` "9090" replaces "[改量]" with the fixed
    // text.
    json::Value change = with_texts(order_body, {{"_oxtp", "20"}, {"txen", R"("改量")"}, {"ttck", R"("9090")"}});
    json::Value fill = with_texts(fill_body, {{"tten", R"("成交")"}});
    json::Value bad_fill = from(fill_body);
    bad_fill.erase("fxtm");
    // Pushed in order: order, change, unreadable fill, fill. Three messages must arrive in that
    // order, and the unreadable fill produces none.
    gateway_->expect_ok("push_notice", {{"topic", "XBFTXORD"}, {"body", order}});
    gateway_->expect_ok("push_notice", {{"topic", "XBFTXORD"}, {"body", change}});
    gateway_->expect_ok("push_notice",
                        {{"topic", "XBFTXFIL"}, {"body", bad_fill}, {"header_extra", {{"U", "u-unreadable"}}}});
    gateway_->expect_ok("push_notice", {{"topic", "XBFTXFIL"}, {"body", fill}});

    using K = CallbackMessage::Kind;
    const std::pair<K, std::optional<std::string>> expected[] = {
        {K::FutOptOrder, "[新單]委託成功"}, {K::FutOptOrderChanged, fixed_text}, {K::FutOptFilled, "[成交]"}};
    std::vector<CallbackMessage> got;
    for (const auto& [kind, text] : expected) {
        auto m = callbacks.recv_timeout(kGuard);
        ASSERT_TRUE(m) << "no callback message";
        EXPECT_EQ(m->kind, kind);
        EXPECT_EQ(m->notice.text, text);
        got.push_back(std::move(*m));
    }
    // The delivered record equals one read straight from the same body.
    EXPECT_EQ(std::get<FutOptOrderResult>(got[0].notice.record), *FutOptOrderResult::from_value(json::Document(order)));
    EXPECT_EQ(std::get<FutOptOrderResult>(got[1].notice.record).function_type, 20);
    // The fixed text also becomes the record's error_message.
    EXPECT_EQ(std::get<FutOptOrderResult>(got[1].notice.record).error_message, fixed_text);
    EXPECT_EQ(std::get<FutOptFilledData>(got[2].notice.record),
              *models::deserialize<FutOptFilledData>(std::move(fill)));

    // The unreadable fill, handled before the last one, was logged at Error with its header and skipped.
    std::vector<std::string> errors;
    // Only Error records under the connector's log target are counted.
    for (const auto& r : capture.records()) {
        if (r.level == logging::Level::Error && r.target == "sdk_core::tavik::ws_connector") {
            errors.push_back(r.message);
        }
    }
    ASSERT_EQ(errors.size(), 1U) << (errors.empty() ? "" : errors[0]);
    // The one error names the reader's failure, the extra header value and part of the body.
    EXPECT_NE(errors[0].find("missing field `fxtm`"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("u-unreadable"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(R"("fxse":"F0001")"), std::string::npos) << errors[0];
    // The dropped notice did not stop the connector, and nothing beyond the three messages
    // arrived.
    EXPECT_TRUE(connector_->alive());
    EXPECT_EQ(callbacks.try_recv(), std::unexpected(channel::RecvError::Empty));
}

}  // namespace
}  // namespace sdk_core::tavik

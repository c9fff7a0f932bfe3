/*
 * Checks stock notice handling: notice_text on bodies parsed from raw text, the stock order and
 * fill readers with their records and error messages, and delivery of pushed notices to the
 * callback channel through a WsConnector built with make_notice_parsers. Each body is parsed into
 * a json::Document first, as the connector does before handing it to a reader. In the delivery
 * test an unreadable fill sits between readable notices; it must be logged with its header and
 * dropped without stopping the connector or changing the order of the others.
 */
#include "tavik/notice_parsers.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "logging/log.hpp"
#include "tavik/ws_connector.hpp"
#include "testing/test_gateway.hpp"

namespace sdk_core::tavik {
namespace {

using models::stock::filled::FilledData;
using models::stock::order_result::OrderResult;

// A text that fails to parse is recorded as a test failure, and an empty tree is returned so the
// test goes on.
json::Value from(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

// The text read as the connector reads a notice body.
json::Document read(std::string_view text) {
    auto v = json::Document::parse(std::string(text));
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Document();
}

constexpr std::string_view stabilised = "交易所穩定價格機制啟動，剩餘口數已取消";

TEST(NoticeText, BracketedPartThenTrailingPart) {
    // Traced: for {"tten":"abc","txec":5,"ttec":null} the bracket comes from `tten` and both
    // trailing keys are skipped as non-strings, giving "[abc]". An array body or a null body has
    // no keys, so it gives no text.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {R"({"txen":"abc","txec":"xyz"})", "[abc]xyz"},
        {R"({"tten":"abc"})", "[abc]"},
        {R"({"tten":"abc","txec":5,"ttec":null})", "[abc]"},
        {R"({"txen":5,"tten":"abc"})", "[abc]"},
        {R"({"txen":"a","tten":"b","txec":"c","ttec":"d"})", "[a]c"},
        {R"({"tten":"b","ttec":"d"})", "[b]d"},
        {R"({"txec":"c","ttec":"d"})", std::nullopt},
        {R"({"ttck":"9090"})", stabilised},
        {R"({"txen":"a","txec":"c","ttck":"9090"})", stabilised},
        {R"({"txen":"a","ttck":9090})", "[a]"},
        {R"({"txen":"a","ttck":"09090"})", "[a]"},
        {R"(["a","b"])", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [body, text] : cases) {
        const auto got = notice_text(read(body));
        // Presence is compared first, so an expected absence is checked without dereferencing.
        EXPECT_EQ(got.has_value(), text.has_value()) << body;
        if (got && text) {
            EXPECT_EQ(*got, *text) << body;
        }
    }
}

// `txen` and `txec` give "[委託成功]ok". `txse` "7" becomes seq_no, `txsh` 1000 the quantity, and
// `_oxtp` 0 the function_type the delivery test checks.
constexpr std::string_view order_body =
    R"({"_oxtp":0,"comp":6460,"date":"20240102","domn":1,"lino":0,"sess":0,"sett":"0012345","symb":"2330",)"
    R"("txse":"7","txsh":1000,"txen":"委託成功","txec":"ok"})";
// Only `tten` is set, so the text is "[成交]" with nothing after the bracket. `comm` is read as
// order_no.
constexpr std::string_view fill_body =
    R"({"agpr":580.5,"agsh":1000,"comm":"A0001","comp":6460,"date":"20240102","fxpr":580,"fxse":"F01",)"
    R"("fxtm":"090130456","losh":1,"sett":"0012345","symb":"2330","txtr":0,"tten":"成交"})";

TEST(NoticeParsers, OrderAndFillNoticesBecomeTheirRecords) {
    auto order = parse_order_notify(read(order_body));
    ASSERT_TRUE(order) << order.error().message();
    EXPECT_EQ(order->text, "[委託成功]ok");
    const auto* result = std::get_if<OrderResult>(&order->record);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->seq_no, "7");
    EXPECT_EQ(result->quantity, 1000);
    EXPECT_EQ(result->market_type, constants::MarketType::Common);

    auto fill = parse_filled_notify(read(fill_body));
    ASSERT_TRUE(fill) << fill.error().message();
    EXPECT_EQ(fill->text, "[成交]");
    const auto* filled = std::get_if<FilledData>(&fill->record);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->filled_no, "F01");
    EXPECT_EQ(filled->buy_sell, constants::BSAction::Buy);

    // A body without notice keys still gives its record.
    auto quiet = parse_order_notify(read(R"({"comp":1,"date":"d","domn":1,"sett":"s","txse":"t"})"));
    // Without `txen` or `tten` there is no text, yet the record is still returned.
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->text.has_value());

    // An unreadable body is the reading error.
    auto bad_order = parse_order_notify(read(R"({"txen":"a","date":"d"})"));
    ASSERT_FALSE(bad_order);
    // The reader's error message is returned unchanged as the notice's error.
    EXPECT_EQ(bad_order.error().message(), "missing field `domn`");
    auto bad_fill = parse_filled_notify(read(R"(["20240102"])"));
    ASSERT_FALSE(bad_fill);
    // An array is read by position against the 14 fields of FilledData.
    EXPECT_EQ(bad_fill.error().message(), "invalid length 1, expected struct FilledData with 14 elements");

    const auto parsers = make_notice_parsers();
    // The stock parsers the delivery test below relies on are set.
    EXPECT_TRUE(parsers.order && parsers.filled);
}

// Notices pushed by the test gateway reach the callback channel as their records.
class NoticeDelivery : public testing::GatewaySuite {};

TEST_F(NoticeDelivery, PushedNoticesBecomeCallbackMessages) {
    using namespace std::chrono_literals;
    logging::LogCapture capture;
    auto [callback_tx, callback_rx] = channel::unbounded<CallbackMessage>();
    auto [event_tx, event_rx] = channel::unbounded<TransportEvent>();
    WsConnector::Options options;
    options.settle_pause = 0ns;
    options.connection.close_timeout = 500ms;
    WsConnector connector(transport::Url::parse(gateway_->url()).value(), std::nullopt, 100000000s,
                          std::move(callback_tx), std::move(event_tx), nullptr, make_notice_parsers(), options);
    auto opened = connector.connect();
    ASSERT_TRUE(opened) << opened.error().message();

    // `_oxtp` 15 is read as function_type 15, and `ttck` "9090" turns the text into the
    // stabilising text.
    auto change = from(order_body);
    change["_oxtp"] = 15;
    change["ttck"] = "9090";
    // Four pushes, three messages expected. The second push lacks `comp`, so it is logged and
    // dropped between the order and the change.
    gateway_->expect_ok("push_notice", {{"topic", "XBFTXORD"}, {"body", from(order_body)}});
    gateway_->expect_ok("push_notice", {{"topic", "XBFTXFIL"}, {"body", {{"agpr", 1}, {"date", "d"}}}});  // unreadable
    gateway_->expect_ok("push_notice", {{"topic", "XBFTXORD"}, {"body", change}});
    gateway_->expect_ok("push_notice", {{"topic", "XBFTXFIL"}, {"body", from(fill_body)}});

    using K = CallbackMessage::Kind;
    const std::pair<K, std::string_view> expected[] = {
        {K::Order, "[委託成功]ok"}, {K::OrderChanged, stabilised}, {K::Filled, "[成交]"}};
    for (const auto& [kind, text] : expected) {
        auto m = callback_rx.recv_timeout(30s);  // failure guard only
        ASSERT_TRUE(m) << "no callback message";
        EXPECT_EQ(m->kind, kind);
        EXPECT_EQ(m->notice.text, std::string(text));
        // Fills carry a FilledData. Both order notices carry an OrderResult, and its function_type
        // tells them apart.
        if (kind == K::Filled) {
            ASSERT_TRUE(std::holds_alternative<FilledData>(m->notice.record));
            EXPECT_EQ(std::get<FilledData>(m->notice.record).order_no, "A0001");
        } else {
            ASSERT_TRUE(std::holds_alternative<OrderResult>(m->notice.record));
            EXPECT_EQ(std::get<OrderResult>(m->notice.record).function_type,
                      kind == K::Order ? 0 : 15);
        }
    }
    // The unreadable fill was logged with its header and dropped; the thread went on.
    bool logged = false;
    for (const auto& r : capture.records()) {
        // The log line starts with the reader's error in parentheses and includes the header,
        // whose `_t` is the topic with "TASP." in front.
        if (r.level == logging::Level::Error && r.message.starts_with("notice not read (missing field `comp`)") &&
            r.message.find(R"("_t":"TASP.XBFTXFIL")") != std::string::npos) {
            logged = true;
        }
    }
    EXPECT_TRUE(logged);
    // The dropped notice did not stop the connector.
    EXPECT_TRUE(connector.alive());
}

}  // namespace
}  // namespace sdk_core::tavik

// The order, fill, batch, account and quota queries and the symbol maps against the test gateway.
#include <gtest/gtest.h>

#include "tavik/tavik_sdk/stock/trading_fixture.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace {

using constants::FutOptMarketType;
using models::stock::query::today_local_date;

// A result as "n=<size>" or the error's text.
template <class T>
std::string summary(const Result<std::vector<T>>& r) {
    // Success prints the element count and failure prints the error's message, so results of
    // different types compare as text in one table. For a Result of a vector, this overload is the
    // more specialized one and is chosen over the one below.
    return r ? "n=" + std::to_string(r->size()) : r.error().message();
}
template <class T>
std::string summary(const Result<T>& r) {
    // Any other successful result prints just "ok", as the Result<bool> of the map loads does; the
    // value itself is not looked at.
    return r ? std::string("ok") : r.error().message();
}

// A RepXBIFSINS reply whose one gauge carries `date`. The realized queries read the trade date
// from it and send it on, so "20261211" becomes both `agld` and `date` of the RepXBBOPLDR request.
json::Value day_trade_reply(const std::string& date) {
    const json::Value gauge = {{"ggno", 1}, {"ggdd", date}, {"symb", "1101"}};
    return ok_body({{"XBIFSINSS", {{"XBIFSINSS", json::Value::array({{{"XPIGAUGES", {{"XPIGAUGES", {gauge}}}}}})}}}});
}

TEST_F(TradingTest, QueriesSendTheirRequestAndReadWhatComesBack) {
    auto& sdk = logged_in_sdk();
    const auto account = stock_account();
    // Of these fields, only "20261211" and "0042" show up in the batch detail request, as `date`
    // and `txse`. The `_oxtp` sent there is "100", not the 120 given here.
    models::stock::batch::BatchResult batch{120, "20261211", "6460", "0012345", "0042"};
    struct Case {
        const char* name;
        std::string oprn;
        json::Value reply;  // null: the gateway's default reply (status only)
        std::function<std::string(TavikSdk&)> run;
        json::Value body;  // the request body; null: not checked
        std::string expected;
    };
    // A well-formed reply with an empty list, which the readers report as n=0 rather than as an
    // error.
    const json::Value empty_orders = ok_body({{"XBFTXORDS", {{"XBFTXORDS", json::Value::array()}}}});
    // The list field holds a string, so the reader fails and the query returns the parse-failure
    // text.
    const json::Value orders_not_list = ok_body({{"XBFTXORDS", {{"XBFTXORDS", "x"}}}});
    // Bodies compare as exact JSON, so value types count: order detail sends `_verb` as the string
    // "1", and order history sends it as the number 1. A missing start date falls back to
    // today_local_date(), and `date1` goes out only when an end date is given. "3d" and "3D" send
    // different `peri` values. The symbol list body has no account fields. On the status-only
    // reply, the batch list gives n=0 and the other queries give 查無資料, while an empty gauge list
    // gives 無資料.
    const std::vector<Case> cases = {
        {"order results", "GetXBFTXOrd", empty_orders, [&](TavikSdk& s) { return summary(s.get_order_results(account)); },
         with_account({{"_zero", 0}, {"date", today_local_date()}}), "n=0"},
        {"order results with detail", "GetXBFTXOrd", json::Value(),
         [&](TavikSdk& s) { return summary(s.get_order_results_detail(account)); },
         with_account({{"_verb", "1"}, {"_zero", 0}, {"date", today_local_date()}}), "查無資料"},
        {"order list not a list", "GetXBFTXOrd", orders_not_list,
         [&](TavikSdk& s) { return summary(s.get_order_results(account)); }, json::Value(), "回傳格式解析失敗, 原因 *"},
        {"order history", "GetXBFTXOrd", empty_orders,
         [&](TavikSdk& s) { return summary(s.order_history(account, "20261201", std::nullopt)); },
         with_account({{"_verb", 1}, {"_zero", 0}, {"date", "20261201"}}), "n=0"},
        {"fills without start date", "GetXBFTXFIL", ok_body({{"XBFTXFILS", {{"XBFTXFILS", json::Value::array()}}}}),
         [&](TavikSdk& s) { return summary(s.filled_history(account, std::nullopt, "20261212")); },
         with_account({{"_zero", 0}, {"date", today_local_date()}, {"date1", "20261212"}}), "n=0"},
        {"fills null", "GetXBFTXFIL", ok_body({{"XBFTXFILS", nullptr}}),
         [&](TavikSdk& s) { return summary(s.filled_history(account, "20261201", std::nullopt)); },
         with_account({{"_zero", 0}, {"date", "20261201"}}), "查無資料"},
        {"fills envelope unreadable", "GetXBFTXFIL", ok_body({{"XBFTXFILS", 5}}),
         [&](TavikSdk& s) { return summary(s.filled_history(account, "20261201", std::nullopt)); }, json::Value(),
         "回傳格式解析失敗, 原因 *"},
        {"batch list without list", "BatXBFTXOrd", json::Value(),
         [&](TavikSdk& s) { return summary(s.batch_order_lists(account)); },
         with_account({{"_oxtp", "120"}, {"date", today_local_date()}}), "n=0"},
        {"batch list refused", "BatXBFTXOrd", refused_body("系統忙碌"),
         [&](TavikSdk& s) { return summary(s.batch_order_lists(account)); }, json::Value(), "系統忙碌"},
        {"batch detail", "BatXBFTXOrd", empty_orders,
         [&](TavikSdk& s) { return summary(s.batch_order_detail(account, batch)); },
         with_account({{"_oxtp", "100"}, {"date", "20261211"}, {"txse", "0042"}}), "n=0"},
        {"batch detail not a list", "BatXBFTXOrd", orders_not_list,
         [&](TavikSdk& s) { return summary(s.batch_order_detail(account, batch)); }, json::Value(),
         "回傳格式解析失敗, 原因 *"},
        {"inventories, nothing there", "WktXBFTXAcc", ok_body({{"XBFTXACC", json::Value::object()}}),
         [&](TavikSdk& s) { return summary(s.inventories(account)); },
         with_account({{"lino", "0"}, {"sess", "0"}, {"txcp", "IK1SBB"}}), "n=0"},
        {"bank remain, nothing there", "RepXBBASLDR", json::Value(),
         [&](TavikSdk& s) { return summary(s.bank_remain(account)); },
         with_account({{"asac", "0"}, {"txcp", "-"}}), "查無資料"},
        {"unrealized, nothing at the pointer", "RepXBBASLDR", ok_body({{"XBBASLDRS", json::Value::array()}}),
         [&](TavikSdk& s) { return summary(s.unrealized_gains_and_loses(account)); },
         with_account({{"_oxtp", "301"}, {"asac", "0"}}), "n=0"},
        {"maintenance without value", "MTMXPXFIAST", json::Value(),
         [&](TavikSdk& s) { return summary(s.maintenance(account)); },
         with_account({{"asac", "0"}, {"mode", "0"}, {"ptid", "0012345"}, {"txcp", "1001"}}), "查無資料"},
        {"settlement 3d", "RepXBBOPLDR", json::Value(),
         [&](TavikSdk& s) { return summary(s.query_settlement(account, "3d")); },
         with_account({{"_oxtp", "300"}, {"asac", "0"}, {"peri", "5"}}), "查無資料"},
        {"settlement 3D", "RepXBBOPLDR", json::Value(),
         [&](TavikSdk& s) { return summary(s.query_settlement(account, "3D")); },
         with_account({{"_oxtp", "300"}, {"asac", "0"}, {"peri", "0"}}), "查無資料"},
        {"margin quota, empty list", "RepXBIFSINS",
         ok_body({{"XBIFSINSS", {{"XBIFSINSS", json::Value::array({{{"XPIGAUGES", {{"XPIGAUGES", json::Value::array()}}}}})}}}}),
         [&](TavikSdk& s) { return summary(s.margin_quota(account, "2330")); },
         with_account({{"_mref", "2"}, {"lino", "0"}, {"mark", "TAIEX"}, {"symb", "2330"}}), "無資料"},
        {"day trade, nothing there", "RepXBIFSINS", json::Value(),
         [&](TavikSdk& s) { return summary(s.daytrade_and_stock_info(account, "2330")); },
         with_account({{"_mref", "2"}, {"lino", "0"}, {"mark", "TAIEX"}, {"symb", "2330"}}), "查無資料"},
        {"night futures symbols", "GetNFOMacomExt", ok_body({{"NFOMACOMS", {{"NFOMACOMS", json::Value::array()}}}}),
         [&](TavikSdk& s) { return summary(s.future_option_mapping(FutOptMarketType::FutureNight)); },
         json::Value({{"_json", 1}, {"lino", "31"}, {"mark", "TAIMEX"}}), "n=0"},
    };
    // All cases share one logged-in object, so the gateway's records are cleared first; frames()
    // and request_of then see only this case's traffic.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_->expect_ok("clear");
        if (!c.reply.is_null()) gateway_->expect_ok("script_reply", {{"oprn", c.oprn}, {"body", c.reply}, {"once", true}});
        expect_text(c.run(sdk), c.expected);
        // request_of waits for the request, which shows it was sent even when the result is an
        // error. It strips the signature fields before the body is compared.
        const auto [header, body] = request_of(c.oprn);
        if (!c.body.is_null()) {
            EXPECT_EQ(body, c.body);
        }
        // Each query sends exactly one frame, including those that fail on the reply.
        EXPECT_EQ(frames().size(), 1u);
    }
}

TEST_F(TradingTest, RealizedQueriesAskForTheTradeDateFirst) {
    auto& sdk = logged_in_sdk();
    // The day-trade query finds nothing: no realized request goes out.
    auto failed = sdk.realized_gains_and_loses(stock_account());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "查無資料");
    // One frame only: the trade-date lookup found nothing, so the realized request never went out.
    EXPECT_EQ(frames().size(), 1u);

    auto futopt = stock_account();
    futopt.account_type = "futopt";
    logging::LogCapture capture;
    EXPECT_EQ(summary(sdk.realized_gains_and_loses_summary(futopt)), "帳號類別錯誤");
    // Nothing is logged to the client target, so the account-type refusal comes before any request
    // and its elapsed-time line.
    EXPECT_TRUE(capture.messages(kClientTarget).empty());

    // With and without summing, both queries take the same path: a day-trade lookup, then a
    // RepXBBOPLDR request that carries the date it found.
    for (bool summed : {false, true}) {
        SCOPED_TRACE(summed);
        gateway_->expect_ok("clear");
        gateway_->expect_ok("script_reply", {{"oprn", "RepXBIFSINS"}, {"body", day_trade_reply("20261211")}, {"once", true}});
        const auto got = summed ? summary(sdk.realized_gains_and_loses_summary(stock_account()))
                                : summary(sdk.realized_gains_and_loses(stock_account()));
        EXPECT_EQ(got, "n=0");  // nothing at the pointer
        const auto [header, body] = request_of("RepXBBOPLDR");
        EXPECT_EQ(body, with_account({{"_oxtp", "301"}, {"agld", "20261211"}, {"asac", "0"}, {"date", "20261211"},
                                      {"peri", "9"}}));
    }
}

TEST_F(TradingTest, SymbolMapsTakeOneWholeLoadOrNothing) {
    auto& sdk = logged_in_sdk();
    // Wraps records in the GetNFOMacomExt reply envelope.
    const auto list = [](json::Value records) { return ok_body({{"NFOMACOMS", {{"NFOMACOMS", std::move(records)}}}}); };
    // FITX has no `txsy` and type 1, so its reverse key is derived as "TX"; TXF keeps its own
    // "TXO".
    const json::Value day = json::Value::array({{{"txsy", ""}, {"symb", "FITX"}, {"type", 1}},
                                                {{"txsy", "TXO"}, {"symb", "TXF"}, {"type", 2}}});
    // FITX again: this record adds the reverse key "OTHER" but leaves FITX -> "" as it was.
    const json::Value night = json::Value::array({{{"txsy", "OTHER"}, {"symb", "FITX"}, {"type", 1}}});
    const auto script = [](const json::Value& body) {
        gateway_->expect_ok("script_reply", {{"oprn", "GetNFOMacomExt"}, {"body", body}, {"once", true}});
    };
    // The night list fails: nothing is added.
    script(list(day));
    // The day list is fetched first, so the first script answers the day request and the second
    // answers the night request.
    script(refused_body("x"));
    EXPECT_FALSE(sdk.load_future_mapping());
    // The day list arrived, yet both maps stay empty: records are added only after the night list
    // is read too.
    EXPECT_TRUE(sdk.futopt_maps().future_symb_to_txsy().empty());
    EXPECT_TRUE(sdk.futopt_maps().future_txsy_to_symb().empty());

    script(list(day));
    script(list(night));
    ASSERT_TRUE(sdk.load_future_mapping());
    const auto symb_to_txsy = sdk.futopt_maps().future_symb_to_txsy();
    EXPECT_EQ(symb_to_txsy.size(), 2u);
    EXPECT_EQ(symb_to_txsy.at("FITX"), "");  // the first record's value stays
    const auto txsy_to_symb = sdk.futopt_maps().future_txsy_to_symb();
    EXPECT_EQ(txsy_to_symb.at("TX"), "FITX");
    EXPECT_EQ(txsy_to_symb.at("OTHER"), "FITX");

    // With no spread type, 10 is stored. Because `orsy` is present and empty, the record also
    // enters the symbol-to-spread-type map.
    script(list(json::Value::array({{{"txsy", "TXO"}, {"symb", "TXO1"}, {"type", 1}, {"orsy", ""}}})));
    // An empty night list still counts as a success and adds nothing.
    script(list(json::Value::array()));
    ASSERT_TRUE(sdk.load_option_mapping());
    EXPECT_EQ(sdk.futopt_maps().option_symb_to_txsy().at("TXO1"), (std::pair<std::string, std::int32_t>{"TXO", 10}));
    EXPECT_EQ(sdk.futopt_maps().option_symb_to_sptp().at("TXO1"), 10);

    ASSERT_TRUE(sdk.logout());
    // After logout, the load fails at the login check before the day list is requested.
    EXPECT_EQ(summary(sdk.load_option_mapping()), "Not Login Error");
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk

/*
 * Checks request records end to end through their public entry points: param_text, through the
 * `written` helper, for the wire text, and debug_text for the log form. Fixtures build accounts,
 * common parts, commands and orders, and each table case is compared with an exact expected text.
 * Two locally declared records pin down how key order is cached at a record's first writing and
 * what happens when a key repeats across a part. A hundred-order batch is checked against a JSON
 * tree built from the same members.
 */
#include "tavik/models/request_record.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "tavik/models/auth/login_request.hpp"
#include "tavik/models/futopt/symbol_request.hpp"
#include "tavik/models/stock/batch_request.hpp"
#include "tavik/models/stock/command_request.hpp"
#include "tavik/models/stock/order_request.hpp"
#include "tavik/models/stock/query_request.hpp"

namespace sdk_core::tavik::models {
namespace {

using namespace constants;
using stock::Command;
using stock::Order;
using stock::StockCommon;

// Folds a failed writing into the compared text as "error: " plus the message, so a refusing case
// can sit in the same table as the writing ones.
template <RequestRecord R>
std::string written(const R& record) {
    auto params = param_text(record);
    if (!params) return "error: " + params.error().message();
    return *params;
}

// Its branch and account numbers are the "comp" and "sett" values in the expected texts of every
// command written with it.
const auth::Account kAccount{"王小明", "6460", "1234567", "stock"};

// The default clerk gives the "clerk" key; the inventory-before-login case uses
// StockCommon::stock() without this and so writes no clerk.
StockCommon logged_in(std::string_view clerk = auth::kCertificateClerk) {
    auto common = StockCommon::stock();
    common.clerk = std::string(clerk);
    return common;
}

// Wraps data with kAccount and, unless one is given, a logged-in common part, so the expected
// texts carry both parts' keys.
template <class Data>
Command<Data> command(Data data, StockCommon common = logged_in()) {
    return Command<Data>{kAccount, std::move(common), std::move(data)};
}

// Market and custom field vary per case; the expected texts show Odd giving "lino":"20" with
// "sess":"1", and IntradayOdd "sess":"0".
Order limit_order(MarketType market = MarketType::Common, std::optional<std::string> user_def = std::nullopt) {
    return Order::make(BSAction::Buy, "2330", "580", 1000, market, PriceType::Limit, TimeInForce::ROD,
                       OrderType::Stock, std::move(user_def));
}

// Has no price, so the written text carries "txpr":null rather than leaving the key out, the
// nullable behaviour.
Order market_order() {
    return Order::make(BSAction::Sell, "2330", std::nullopt, 2000, MarketType::Common, PriceType::Market,
                       TimeInForce::IOC, OrderType::DayTrade, std::nullopt);
}

// Element of the cancel batches; it is not a request record, so its debug form lists the fields
// the entry declaration writes ("{ seq_no: ... }").
struct OrderResultView {
    std::string seq_no;
};

// `write` is a deferred call so each writing runs inside the checking loop, and `what` names the
// case when its text differs.
struct Case {
    const char* what;
    std::function<std::string()> write;
    std::string expected;
};

TEST(RequestRecords, WriteTheirKeysInByteOrderWithTheirKinds) {
    // Records written without a date fall back to the local date, so expected texts splice in this
    // value.
    const std::string today = stock::query::today_local_date();
    // The account and logged-in common keys, spliced into expected texts where they fall in byte
    // order, after "asac" and before "txcp".
    const std::string common = R"("clerk":"32800","comp":"6460","domn":"1","sbdm":"0","sett":"1234567")";
    const Case cases[] = {
        {"first login step", [] { return written(auth::AuthenticatePhase1::make("A123456789", "pw", "1.0.4")); },
         R"({"_clid":"Vorla_Py_API,1.0.4","_json":1,"auca":0,"auin":"pw","auno":0,"clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})"},
        {"second login step", [] { return written(auth::AuthenticatePhase2::make("A1", "A1", "c2ln", "256")); },
         R"({"_json":1,"auca":100,"auin":"A1","auno":0,"ause":"256","auth":"c2ln","clerk":"32800","domn":0,"mode":0,"ptid":"A1"})"},
        {"DMA login", [] { return written(auth::DMAAuthenticate::make("A1", "pw", "1.0.4")); },
         R"({"_clid":"Vorla_Py_API,1.0.4","_json":1,"auin":"pw","auno":0,"clerk":"32801","ptid":"A1"})"},
        {"token exchange", [] { return written(auth::AuthEncrypt{}); }, R"({"_json":1,"auau":"VORLA"})"},
        {"inventory before login",
         [] { return written(Command<stock::query::Inventory>{kAccount, StockCommon::stock(), {}}); },
         R"({"_json":1,"comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567","txcp":"IK1SBB"})"},
        {"symbol list: no account, no common part",
         [] { return written(Command<futopt::FutOptItems>{{}, {}, {.market_type = FutOptMarketType::FutureNight}}); },
         R"({"_json":1,"lino":"31","mark":"TAIMEX"})"},
        {"event recovery", [] { return written(Command<stock::RecoverEvent>{{}, logged_in(), {}}); },
         R"({"_json":1,"clerk":"32800","domn":"1","sbdm":"0"})"},
        {"bank balance", [] { return written(command(stock::query::BankRemain{})); },
         R"({"_json":1,"asac":"0",)" + common + R"(,"txcp":"-"})"},
        {"unrealized: the data's _oxtp", [] { return written(command(stock::query::UnrealizedProfit{})); },
         R"({"_json":1,"_oxtp":"301","asac":"0",)" + common + "}"},
        {"realized: date under agld, date1 under date",
         [] { return written(command(stock::query::RealizedProfit::make("20260105", "20260131"))); },
         R"({"_json":1,"_oxtp":"301","agld":"20260105","asac":"0",)" + std::string(R"("clerk":"32800","comp":"6460","date":"20260131","domn":"1","peri":"9","sbdm":"0","sett":"1234567"})")},
        {"realized without an end date", [] { return written(stock::query::RealizedProfit::make("20260105")); },
         R"({"_oxtp":"301","agld":"20260105","asac":"0","date":")" + today + R"(","peri":"9"})"},
        {"maintenance", [] { return written(stock::query::MaintenanceNew::make("1234567")); },
         R"({"asac":"0","mode":"0","ptid":"1234567","txcp":"1001"})"},
        {"settlement", [] { return written(stock::query::QuerySettlementsRequest{.peri = "5"}); },
         R"({"_oxtp":"300","asac":"0","peri":"5"})"},
        {"quota", [] { return written(stock::query::MarginLoanQuota::make("2330")); },
         R"({"_mref":"2","lino":"0","mark":"TAIEX","symb":"2330"})"},
        {"today's order results", [] { return written(stock::query::OrderResultRequest{}); },
         R"({"_zero":0,"date":")" + today + R"("})"},
        {"order results with details: _verb text",
         [] { return written(stock::query::OrderResultRequest{.verb = "1"}); },
         R"({"_verb":"1","_zero":0,"date":")" + today + R"("})"},
        {"order history: _verb number",
         [] { return written(stock::query::OrderHistoryRequest{.date = "20260101", .date1 = "20260131"}); },
         R"({"_verb":1,"_zero":0,"date":"20260101","date1":"20260131"})"},
        {"fill history without dates", [] { return written(stock::query::DealtHistoryRequest::make({}, {})); },
         R"({"_zero":0,"date":")" + today + R"("})"},
        {"limit order, not waited for",
         [] {
             // An async flag on the common part adds "_asyn", written as a JSON number (2), not a
             // string.
             auto part = logged_in();
             part.async_flag = 2;
             return written(command(limit_order(), part));
         },
         R"({"_asyn":2,"_json":1,"_oxtp":"0","clerk":"32800","comp":"6460","domn":"1","lino":"0","losh":"1","sbdm":"0",)"
         R"("sett":"1234567","symb":"2330","txcn":"0","txpr":"580","txpt":"0","txsh":1000,"txtr":"0"})"},
        {"market order: null price, no sess, no clor", [] { return written(market_order()); },
         R"({"_oxtp":"0","lino":"0","losh":"2","symb":"2330","txcn":"20","txpr":null,"txpt":"10","txsh":2000,"txtr":"10"})"},
        {"odd-lot order with a custom field", [] { return written(limit_order(MarketType::Odd, "mine \"1\"")); },
         R"({"_oxtp":"0","clor":"mine \"1\"","lino":"20","losh":"1","sess":"1","symb":"2330","txcn":"0","txpr":"580","txpt":"0","txsh":1000,"txtr":"0"})"},
        {"intraday odd-lot order", [] { return written(limit_order(MarketType::IntradayOdd)); },
         R"({"_oxtp":"0","lino":"20","losh":"1","sess":"0","symb":"2330","txcn":"0","txpr":"580","txpt":"0","txsh":1000,"txtr":"0"})"},
        {"cancel", [] { return written(stock::CancelOrderRecord::make("00001", "", "20260101", "2330")); },
         R"({"_oxtp":"30","asty":"1","comm":"","date":"20260101","symb":"2330","txse":"00001"})"},
        {"price change: the common part's code",
         [] {
             // The operation code set on the common part surfaces as "_oxtp":"15" in the written
             // text.
             auto part = logged_in();
             part.oxtp = FunctionType::ModifyPrice;
             part.async_flag = 2;
             return written(command(stock::ModifyPrice::make("00001", "A0001", "20260101", "2330", PriceType::Limit,
                                                             "581", std::nullopt),
                                    part));
         },
         R"({"_asyn":2,"_json":1,"_oxtp":"15","asty":"1",)" +
             std::string(R"("clerk":"32800","comm":"A0001","comp":"6460","date":"20260101","domn":"1","sbdm":"0","sett":"1234567","symb":"2330","ttpt":"0","ttra":"581","txse":"00001"})")},
        {"price change to a type only",
         [] {
             // A new price type without a new price: the expected text has "ttpt" and no "ttra"
             // key at all.
             return written(stock::ModifyPrice::make("1", "", "20260101", "2330", PriceType::Limit, std::nullopt,
                                                     PriceType::LimitUp));
         },
         R"({"asty":"1","comm":"","date":"20260101","symb":"2330","ttpt":"1","txse":"1"})"},
        {"quantity change",
         [] { return written(stock::ModifyQuantity::make("1", "A1", "20260101", MarketType::Emg, "2330", 999)); },
         R"({"asty":"1","comm":"A1","date":"20260101","symb":"2330","ttva":999,"txse":"1"})"},
        {"batch of new orders",
         [] { return written(stock::BatchPlaceRecord{.orders = {limit_order(), market_order()}}); },
         R"({"_oxtp":"10","lino1":"0","lino2":"0","losh1":"1","losh2":"2","sess1":"0","sess2":"0","symb1":"2330","symb2":"2330","txcn1":"0","txcn2":"20","txpr1":"580","txpr2":null,"txpt1":"0","txpt2":"10","txsh1":1000,"txsh2":2000,"txtr1":"0","txtr2":"10"})"},
        {"batch of eleven cancels",
         [] {
             // Eleven entries make two-digit positions: "txse10" and "txse11" sort between "txse1"
             // and "txse2" because keys are ordered by bytes, not by number.
             stock::BatchCancelRecord<OrderResultView> batch;
             for (int i = 1; i <= 11; ++i) batch.orders.push_back({"s" + std::to_string(i)});
             return written(batch);
         },
         R"({"_oxtp":"30","domn":"1","lino":"0","sbdm":"0","sess":"0","txse1":"s1","txse10":"s10","txse11":"s11","txse2":"s2","txse3":"s3","txse4":"s4","txse5":"s5","txse6":"s6","txse7":"s7","txse8":"s8","txse9":"s9"})"},
        {"cancel batch replaces the common part's domain",
         [] {
             // The common part's domain is "2", yet "domn":"1" is expected: the batch's own keys
             // are written later and replace the part's value.
             auto part = logged_in();
             part.domain = "2";
             return written(command(stock::BatchCancelRecord<OrderResultView>{.orders = {{"7"}}}, part));
         },
         R"({"_json":1,"_oxtp":"30","clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0",)"
         R"("sett":"1234567","txse1":"7"})"},
        {"batch of quantity changes",
         [] {
             // A ModifyQuantity as a batch entry writes only its quantity and sequence number,
             // suffixed by position ("ttva1", "txse1").
             return written(stock::BatchQuantityRecord{
                 .records = {stock::ModifyQuantity::make("1", "", "d", MarketType::Common, "2330", 2000)}});
         },
         R"({"_oxtp":"20","domn":"1","lino":"0","sbdm":"0","sess":"0","ttva1":2000,"txse1":"1"})"},
        {"batch of price changes",
         [] {
             // The second entry has no price, so position 2 writes "ttpt2" and no "ttra2", the
             // same rule as a single price change.
             return written(stock::BatchPriceRecord{
                 .records = {stock::ModifyPrice::make("1", "", "d", "2330", PriceType::Limit, "10", std::nullopt),
                             stock::ModifyPrice::make("2", "", "d", "2330", PriceType::Limit, std::nullopt,
                                                      PriceType::LimitDown)}});
         },
         R"({"_oxtp":"15","domn":"1","lino":"0","sbdm":"0","sess":"0","ttpt1":"0","ttpt2":"2","ttra1":"10","txse1":"1","txse2":"2"})"},
        {"price change with neither price nor type fails the batch",
         [] {
             // The entry's check refuses this element, write_indexed returns that error before
             // writing it, and param_text passes it on, so the case compares the error message.
             stock::ModifyPrice empty = stock::ModifyPrice::make("1", "", "d", "2330", PriceType::Limit, {}, {});
             return written(stock::BatchPriceRecord{.records = {empty}});
         },
         "error: modify price must use new_price"},
        {"empty batch: the fixed keys only", [] { return written(stock::BatchQuantityRecord{}); },
         R"({"_oxtp":"20","domn":"1","lino":"0","sbdm":"0","sess":"0"})"},
        {"batch list", [] { return written(stock::BatchOrderListRequest{}); },
         R"({"_oxtp":"120","date":")" + today + R"("})"},
        {"batch detail",
         [] {
             // A plain struct with just the two members the expected text shows: date as "date"
             // and batch_seq_no as "txse".
             struct BatchResultView {
                 std::string date = "20260101";
                 std::string batch_seq_no = "B9";
             };
             return written(stock::BatchOrderDetailRequest::of(BatchResultView{}));
         },
         R"({"_oxtp":"100","date":"20260101","txse":"B9"})"},
    };
    // EXPECT rather than ASSERT, so every case is checked and reported even after one fails.
    for (const auto& c : cases) EXPECT_EQ(c.write(), c.expected) << c.what;
}

// Its "domn" key repeats the outer record's; being written after it, the inner value replaces the
// outer one whenever the part is present.
struct InnerPart {
    std::optional<std::string> note;
    std::string domn = "2";

    static constexpr std::string_view record_name = "InnerPart";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{field<&InnerPart::note>("note", "note"), field<&InnerPart::domn>("domn", "domn")};
    }
};

// Holds an optional part and an optional count, so the absent path for both can be seen; with no
// indexed list its key order is cached at its first writing.
struct OuterRecord {
    std::string domn = "1";
    std::optional<InnerPart> inner;
    std::optional<std::int32_t> count;

    static constexpr std::string_view record_name = "OuterRecord";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{field<&OuterRecord::domn>("domn", "domn"), part<&OuterRecord::inner>("inner"),
                          field<&OuterRecord::count>("count", "cnt")};
    }
};

// A record's key order is worked out at its first writing, here one without its optional part:
// later writings with the part, whose key repeats one before it, keep the last value written, and
// write what a writer without the worked-out order writes.
TEST(RequestRecords, LaterWritingsOfARecordKeepItsOrderWhateverIsPresent) {
    // Listed in this order on purpose: the first, part-absent writing fixes the cached order, with
    // the absent part's "note" and "domn" and the absent "cnt" reported to the writer. Case two
    // then writes "domn" twice and keeps "2"; case four, part absent and count 0, writes "cnt":0
    // because zero is present.
    const std::pair<OuterRecord, std::string> cases[] = {
        {OuterRecord{}, R"({"domn":"1"})"},
        {OuterRecord{.inner = InnerPart{}, .count = {}}, R"({"domn":"2"})"},
        {OuterRecord{.inner = InnerPart{.note = "n"}, .count = 3}, R"({"cnt":3,"domn":"2","note":"n"})"},
        {OuterRecord{.inner = {}, .count = 0}, R"({"cnt":0,"domn":"1"})"},
    };
    // Each record is also written by a writer made without a plan, which must give the same text
    // as the cached-order path.
    for (const auto& [record, expected] : cases) {
        EXPECT_EQ(written(record), expected);
        json::ObjectWriter unplanned;
        // Result<void> tests true only when every field wrote without error.
        ASSERT_TRUE(write_into(record, unplanned));
        EXPECT_EQ(unplanned.text(), expected);
    }
}

// A full batch, with the account and common parts, as a tree of the same members writes it:
// positions 1 to 100 in byte order ("txpr1", "txpr10", "txpr100", "txpr11", ...).
TEST(RequestRecords, ABatchOfAHundredOrdersIsWrittenAsTheTreeOfItsMembers) {
    // Holds the hundred orders; the empty batch below is written on its own first, to give the
    // keys every batch shares.
    stock::BatchPlaceRecord batch;
    // The account, common and fixed batch keys, parsed into a tree to which the per-position keys
    // are added below; the parse is taken to succeed.
    json::Value tree = json::parse(written(command(stock::BatchPlaceRecord{}))).value();
    for (int i = 1; i <= 100; ++i) {
        const std::string n = std::to_string(i);
        // Every third order is a market order: for i = 6 that gives a sell, "txpr6" null and
        // "txpt6" "10".
        const bool limit = i % 3 != 0;
        batch.orders.push_back(Order::make(i % 2 == 0 ? BSAction::Sell : BSAction::Buy, std::to_string(1000 + i),
                                           limit ? std::optional<std::string>(n + ".5") : std::nullopt, 1000 * i,
                                           MarketType::Common, limit ? PriceType::Limit : PriceType::Market,
                                           TimeInForce::ROD, OrderType::Stock, i == 7 ? std::optional<std::string>("中\"文") : std::nullopt));
        // One set of keys per position, mirroring what the entry declaration writes for each
        // order.
        tree["lino" + n] = "0";
        tree["losh" + n] = i % 2 == 0 ? "2" : "1";
        tree["sess" + n] = "0";
        tree["symb" + n] = std::to_string(1000 + i);
        tree["txcn" + n] = "0";
        tree["txpr" + n] = limit ? json::Value(n + ".5") : json::Value(nullptr);
        tree["txpt" + n] = limit ? "0" : "10";
        tree["txsh" + n] = 1000 * i;
        tree["txtr" + n] = "0";
    }
    // Added outside the loop because only position 7 has this key.
    tree["clor7"] = "中\"文";
    // Serialising the tree gives the expected text, so any difference in order, escaping or kind
    // between the two writers fails here.
    EXPECT_EQ(written(command(batch)), json::write(tree));
}

// Debug texts follow declaration order, not wire order. Optionals show as Some(...)/None, nested
// records in full, and a fieldless record as its bare name. Fields whose wire key is_secret_key
// flags show "***", whatever the value, even one holding a quote.
TEST(RequestRecords, DebugTextsComeFromTheDeclarationWithSecretsMasked) {
    // The order case feeds a newline into user_def to check it appears escaped as \n inside the
    // quotes.
    const Case cases[] = {
        {"command with its parts",
         [] { return debug_text(Command<stock::query::Inventory>{kAccount, StockCommon::stock(), {}}); },
         R"(Command { account: Some(Account { branch_no: "6460", account: "1234567", account_type: "stock", name: "王小明" }), stock_common: Some(StockCommon { oxtp: None, clerk: None, domain: "1", sub_domain: "0", async_flag: None }), data: Inventory { lino: "0", sess: "0", txcp: "IK1SBB" }, is_json: 1 })"},
        {"record without fields", [] { return debug_text(Command<stock::RecoverEvent>{{}, {}, {}}); },
         "Command { account: None, stock_common: None, data: RecoverEvent, is_json: 1 }"},
        {"order", [] { return debug_text(limit_order(MarketType::Odd, "a\nb")); },
         R"(Order { oxtp: NewOrder, market_type: Odd, sess: Some("1"), date: None, buy_sell: Buy, stock_no: "2330", price_type: Limit, price: Some("580"), quantity: 1000, time_in_force: ROD, order_type: Stock, user_def: Some("a\nb") })"},
        {"password masked", [] { return debug_text(auth::AuthenticatePhase1::make("A1", "pw\"1", "1.0.4")); },
         R"(AuthenticatePhase1 { domn: 0, mode: 0, auca: 0, personal_id: "A1", auno: 0, password: "***", version: "Vorla_Py_API,1.0.4", clerk: "32800", is_json: 1 })"},
        {"signature and signed text masked",
         [] { return debug_text(auth::AuthenticatePhase2::make("A1", "A1", "c2ln", "256")); },
         R"(AuthenticatePhase2 { domn: 0, mode: 0, auca: 100, personal_id: "A1", auno: 0, plaintext: "***", signature: "***", clerk: "32800", serial: "256", is_json: 1 })"},
        {"DMA password masked", [] { return debug_text(auth::DMAAuthenticate::make("A1", "pw", "1.0.4")); },
         R"(DMAAuthenticate { personal_id: "A1", auno: 0, auin: "***", clerk: "32801", version: "Vorla_Py_API,1.0.4", is_json: 1 })"},
        {"token exchange", [] { return debug_text(auth::AuthEncrypt{}); }, R"(AuthEncrypt { code: "VORLA", is_json: 1 })"},
        {"price change",
         [] {
             return debug_text(stock::ModifyPrice::make("1", "", "d", "2330", PriceType::Market, "10", std::nullopt));
         },
         R"(ModifyPrice { txse: "1", order_no: "", date: "d", asty: "1", price_type: Market, stock_no: "2330", new_price: Some("10"), new_price_type: Some(Limit) })"},
        {"batch queries",
         [] { return debug_text(stock::BatchOrderDetailRequest{.date = "d", .batch_seq_no = "B1"}); },
         R"(BatchOrderDetailRequest { oxtp: BatchOrderDetail, date: "d", batch_seq_no: "B1" })"},
        {"cancel batch shows what it sends",
         [] { return debug_text(stock::BatchCancelRecord<OrderResultView>{.orders = {{"1"}, {"2"}}}); },
         R"(BatchCancelRecord { keys: BatchChangeKeys { oxtp: "30", domn: "1", sbdm: "0", lino: "0", sess: "0" }, orders: [{ seq_no: "1" }, { seq_no: "2" }] })"},
    };
    // Same EXPECT-per-case loop as the writing table, labelled by `what`.
    for (const auto& c : cases) EXPECT_EQ(c.write(), c.expected) << c.what;
}

}  // namespace
}  // namespace sdk_core::tavik::models

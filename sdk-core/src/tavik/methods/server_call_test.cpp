// Every row of the method table through the test gateway, and the signature of order requests.
#include <functional>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base64.hpp"
#include "cert/cert_bundle.hpp"
#include "cert/test_fixtures.hpp"
#include "json/reader.hpp"
#include "logging/log.hpp"
#include "tavik/methods/method_table.hpp"
#include "tavik/methods/signing.hpp"
#include "tavik/ws_connector.hpp"
#include "testing/test_gateway.hpp"

namespace sdk_core::tavik::methods {
namespace {

namespace fx = cert::fixtures;
using namespace constants;
using namespace std::chrono_literals;
using models::stock::Command;
using models::stock::StockCommon;
namespace stock = models::stock;
namespace query = models::stock::query;
namespace auth = models::auth;

// Whether the Base64 signature of `text` verifies with the public key of the test certificate.
bool verifies(std::string_view text, std::string_view signature_b64) {
    // Text that is not valid Base64 counts as not verifying rather than as a test error.
    auto signature = base64::decode(signature_b64);
    if (!signature) return false;
    const auto& der = fx::customer_cert().der;
    const unsigned char* p = der.data();
    // d2i_X509 advances the pointer it is given, so it gets `p`, a copy of the DER data pointer.
    std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
    if (!x509) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest is SHA-1 with the certificate's public key. A context that cannot be made or set
    // up counts as not verifying.
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(x509.get())) != 1) {
        return false;
    }
    // Only a result of 1 is a matching signature; any other result, including an error, gives
    // false.
    return EVP_DigestVerify(md.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

// The bundle is loaded once per process from a PKCS#12 file that the openssl fixture makes with
// `-legacy` and password "pw". A load failure is reported as a test failure and gives nullptr,
// which the tests then assert against.
std::shared_ptr<const cert::CertBundle> customer_bundle() {
    static const auto bundle = [] {
        auto loaded = cert::CertBundle::load(fx::openssl_p12(fx::process_dir() / "signer.p12", "-legacy", "pw").string(), "pw");
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message());
        return loaded ? *loaded : nullptr;
    }();
    return bundle;
}

// Stand-ins for a certificate that cannot give its serial number or a signature.
struct NoSerial {
    // An empty serial must make sign_params fail with CertFileReadError even though signing itself
    // would succeed.
    std::string serial_decimal() const { return {}; }
    Result<std::string> sign(std::string_view) const { return std::string("c2ln"); }
};
// The serial is present but signing fails, so sign_params must fail with PrivateKeyGenerateError.
struct NoSignature {
    std::string serial_decimal() const { return "256"; }
    Result<std::string> sign(std::string_view) const {
        return std::unexpected(types::CertError{types::CertError::Kind::PrivateKeyGenerateError});
    }
};

// The signed text joins the keys in ascending byte order with commas, and their values the same
// way. String values go in raw; every other value goes in as compact JSON with sorted keys.
TEST(Signing, SignedTextTakesStringsAsTheyAreAndOtherValuesAsCompactJson) {
    struct Case {
        std::string body, keys, values;
    };
    // Byte order puts `_json` before `clerk` because '_' sorts before lowercase letters, and
    // `txse10` before `txse2` because the comparison is by bytes, not by number. Strings keep
    // their quotes, backslashes and newlines unescaped, and an empty object gives empty keys and
    // values.
    const Case cases[] = {
        {R"({"sbdm":"0","domn":"1","clerk":"32800","_json":1})", "_json,clerk,domn,sbdm", "1,32800,1,0"},
        {R"({"_asyn":2,"a":"","b":"x","c":""})", "_asyn,a,b,c", "2,,x,"},
        {R"({"q":"say \"hi\", \\ \n","u":"交易"})", "q,u", "say \"hi\", \\ \n,交易"},
        {R"({"t":true,"n":null,"o":{"z":1,"a":[1,"b"]},"f":-5})", "f,n,o,t", R"(-5,null,{"a":[1,"b"],"z":1},true)"},
        {R"({"txse10":"b","txse2":"c","txse1":"a"})", "txse1,txse10,txse2", "a,b,c"},
        {"{}", "", ""},
    };
    for (const auto& c : cases) {
        const auto text = signed_text(json::Document::parse(c.body).value());
        EXPECT_EQ(text.keys, c.keys) << c.body;
        EXPECT_EQ(text.values, c.values) << c.body;
    }
}

// The RecoverEvent command writes `_json`, clerk, domn and sbdm. Signing adds `_sigf` (the key
// list), `_sign`, and `_sigs` (the serial in decimal, 256 for the test certificate), and the
// result stays compact with keys in byte order.
TEST(Signing, AddsSerialKeysAndASignatureThatVerifies) {
    auto bundle = customer_bundle();
    ASSERT_NE(bundle, nullptr);
    auto body = Command<stock::RecoverEvent>{{}, StockCommon{.clerk = "32800", .domain = "1"}, {}};
    auto params = models::param_text(body).value();
    ASSERT_TRUE(sign_params(*bundle, params));
    // The openssl fixture signs the same joined values, "1,32800,1,0", with the same key. The
    // signer's Base64 output must equal it, so this key gives the same signature on every run.
    const std::string signature = fx::openssl_signature(fx::rsa1024(), "1,32800,1,0");
    EXPECT_EQ(params, R"({"_json":1,"_sigf":"_json,clerk,domn,sbdm","_sign":")" + signature +
                          R"(","_sigs":"256","clerk":"32800","domn":"1","sbdm":"0"})");
    // The signature is also checked against the certificate's public key independently of the
    // fixture.
    EXPECT_TRUE(verifies("1,32800,1,0", json::parse(params).value()["_sign"].get<std::string>()));
}

// Both failures must leave `params` exactly as before, so the body is rewritten only once both the
// serial and the signature are available.
TEST(Signing, FailsClosedWhenTheSerialOrTheSignatureCannotBeHad) {
    const std::string before = R"({"_json":1,"clerk":"32800"})";
    std::string params = before;
    auto no_serial = sign_params(NoSerial{}, params);
    ASSERT_FALSE(no_serial);
    EXPECT_EQ(no_serial.error(), Error(types::CertError{types::CertError::Kind::CertFileReadError}));
    EXPECT_EQ(params, before);
    auto no_signature = sign_params(NoSignature{}, params);
    ASSERT_FALSE(no_signature);
    EXPECT_EQ(no_signature.error(), Error(types::CertError{types::CertError::Kind::PrivateKeyGenerateError}));
    EXPECT_EQ(params, before);
}

// Members of the signature's names already in the body are signed as they are and then replaced;
// a body that is no JSON object is refused and left as it is.
TEST(Signing, ReplacesSignatureMembersAndRefusesABodyThatIsNoObject) {
    // Records the text it was asked to sign. It is mutable because sign is a const member.
    struct Recorder {
        mutable std::string signed_values;
        std::string serial_decimal() const { return "256"; }
        Result<std::string> sign(std::string_view text) const {
            signed_values = text;
            return std::string("c2ln");
        }
    };
    const Recorder signer;
    // The existing `_sign` and `_sigs` are signed with their old values "old" and "1", then
    // overwritten, and `_sigf` is added in front.
    std::string params = R"({"_sign":"old","_sigs":"1","a":"x\ny","b":[1,{"c":null}]})";
    ASSERT_TRUE(sign_params(signer, params));
    // The values follow key order: strings raw (the newline stays a real newline) and the array as
    // compact JSON.
    EXPECT_EQ(signer.signed_values, "old,1,x\ny,[1,{\"c\":null}]");
    EXPECT_EQ(params, R"({"_sigf":"_sign,_sigs,a,b","_sign":"c2ln","_sigs":"256","a":"x\ny","b":[1,{"c":null}]})");
    // An array, an unterminated object and an empty text are each refused, and the text is left
    // untouched.
    for (const std::string refused : {"[1]", R"({"a":1)", ""}) {
        std::string body = refused;
        EXPECT_FALSE(sign_params(signer, body)) << refused;
        EXPECT_EQ(body, refused);
    }
}

// The account's second and third values show up in the frames below as comp "6460" and sett
// "1234567".
const auth::Account kAccount{"王小明", "6460", "1234567", "stock"};

// clerk and domain appear in every frame as clerk "32800" and domn "1". An async_flag of 2 shows
// up in the place-order frame as `"_asyn":2`.
StockCommon common_part(std::optional<FunctionType> oxtp = std::nullopt, std::optional<std::int32_t> async_flag = {}) {
    return StockCommon{.oxtp = oxtp, .clerk = "32800", .domain = "1", .async_flag = async_flag};
}

// Wraps the record data with the shared account and a common part, by default the one without oxtp
// or async flag.
template <class Data>
Command<Data> command(Data data, StockCommon common = common_part()) {
    return Command<Data>{kAccount, std::move(common), std::move(data)};
}

// Of each order result, the batch-cancel record reads only seq_no, which it writes as txse1, txse2
// and so on.
struct OrderResultView {
    std::string seq_no;
};

// Builds the expected header for request id `id`, with no parameters attached, for comparing
// against the frames the gateway received.
std::string header(std::string_view oprn, std::string_view intf, int id) {
    return build_request_header({std::to_string(id), {}, oprn, intf, false});
}

// TearDown destroys the connector before the gateway suite's own teardown, so its connection
// closes while the gateway is still running.
class ServerCallTest : public testing::GatewaySuite {
protected:
    void TearDown() override {
        connector_.reset();
        GatewaySuite::TearDown();
    }
    // Each call makes fresh callback and event channels and a new connector with a 30-second reply
    // timeout, no settle pause and a 500 ms close timeout, then connects at once. A failed connect
    // fails the test, but the connector is still returned.
    WsConnector& connected(std::shared_ptr<const cert::CertBundle> signer) {
        auto [callback_tx, callback_rx] = channel::unbounded<CallbackMessage>();
        auto [event_tx, event_rx] = channel::unbounded<TransportEvent>();
        callbacks_ = std::move(callback_rx);
        events_ = std::move(event_rx);
        WsConnector::Options options;
        options.settle_pause = 0ns;
        options.connection.close_timeout = 500ms;
        connector_ = std::make_unique<WsConnector>(transport::Url::parse(gateway_->url()).value(), std::nullopt,
                                                   std::chrono::seconds(30), std::move(callback_tx),
                                                   std::move(event_tx), std::move(signer), NoticeParsers{}, options);
        auto opened = connector_->connect();
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
        return *connector_;
    }
    // Returns every frame the gateway has received so far, in the order it received them.
    static std::vector<std::string> frames() {
        return gateway_->expect_ok("frames")["frames"].get<std::vector<std::string>>();
    }

    std::unique_ptr<WsConnector> connector_;
    CallbackReceiver callbacks_;
    EventReceiver events_;
};

// The awaited rows must go out unsigned even while a signer is set. A fresh connector's first
// request takes id 0, so row i is expected under request id i.
TEST_F(ServerCallTest, EveryAwaitedRowSendsItsExactFrameUnsignedWhileASignerIsSet) {
    auto& c = connected(customer_bundle());
    struct Row {
        const char* what;
        std::function<Result<json::Document>()> call;
        std::string frame;
    };
    const std::string account = R"("clerk":"32800","comp":"6460",)";
    // This order must match `methods` below, because index i picks both the row's header method
    // and its request id.
    const std::vector<Row> rows = {
        {"inventories", [&] { return c.call_method(kInventories, command(query::Inventory{})); },
         R"({"_json":1,"clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567","txcp":"IK1SBB"})"},
        {"unrealized", [&] { return c.call_method(kUnrealizedGainsAndLoses, command(query::UnrealizedProfit{})); },
         R"({"_json":1,"_oxtp":"301","asac":"0","clerk":"32800","comp":"6460","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"bank balance", [&] { return c.call_method(kBankRemain, command(query::BankRemain{})); },
         R"({"_json":1,"asac":"0","clerk":"32800","comp":"6460","domn":"1","sbdm":"0","sett":"1234567","txcp":"-"})"},
        {"realized",
         [&] {
             // The same start and end date show up as date and agld, along with peri "9".
             return c.call_method(kRealizedGainsAndLoses, command(query::RealizedProfit::make("20260105", "20260105")));
         },
         R"({"_json":1,"_oxtp":"301","agld":"20260105","asac":"0","clerk":"32800","comp":"6460","date":"20260105","domn":"1","peri":"9","sbdm":"0","sett":"1234567"})"},
        {"settlement",
         [&] { return c.call_method(kQuerySettlement, command(query::QuerySettlementsRequest{.peri = "5"})); },
         R"({"_json":1,"_oxtp":"300","asac":"0","clerk":"32800","comp":"6460","domn":"1","peri":"5","sbdm":"0","sett":"1234567"})"},
        {"maintenance", [&] { return c.call_method(kMaintenance, command(query::MaintenanceNew::make("1234567"))); },
         R"({"_json":1,"asac":"0","clerk":"32800","comp":"6460","domn":"1","mode":"0","ptid":"1234567","sbdm":"0","sett":"1234567","txcp":"1001"})"},
        {"quota", [&] { return c.call_method(kMarginQuota, command(query::MarginLoanQuota::make("2330"))); },
         R"({"_json":1,"_mref":"2","clerk":"32800","comp":"6460","domn":"1","lino":"0","mark":"TAIEX","sbdm":"0","sett":"1234567","symb":"2330"})"},
        {"order results with details",
         [&] {
             return c.call_method(kGetOrderResults, command(query::OrderResultRequest{.date = "20260102", .verb = "1"}));
         },
         R"({"_json":1,"_verb":"1","_zero":0,"clerk":"32800","comp":"6460","date":"20260102","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"order history", [&] { return c.call_method(kOrderHistory, command(query::OrderHistoryRequest{.date = "20260101"})); },
         R"({"_json":1,"_verb":1,"_zero":0,"clerk":"32800","comp":"6460","date":"20260101","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"fill history",
         [&] {
             return c.call_method(kFilledHistory, command(query::DealtHistoryRequest::make("20260101", "20260131")));
         },
         R"({"_json":1,"_zero":0,"clerk":"32800","comp":"6460","date":"20260101","date1":"20260131","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"batch list",
         [&] { return c.call_method(kBatchOrderLists, command(stock::BatchOrderListRequest{.date = "20260102"})); },
         R"({"_json":1,"_oxtp":"120","clerk":"32800","comp":"6460","date":"20260102","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"batch detail",
         [&] {
             return c.call_method(kBatchOrderDetail,
                                  command(stock::BatchOrderDetailRequest{.date = "20260102", .batch_seq_no = "B1"}));
         },
         R"({"_json":1,"_oxtp":"100","clerk":"32800","comp":"6460","date":"20260102","domn":"1","sbdm":"0","sett":"1234567","txse":"B1"})"},
        // The thirteenth request of a connector: request id "12".
        {"event recovery",
         [&] { return c.call_method(kRecoverEventData, Command<stock::RecoverEvent>{{}, common_part(), {}}); },
         R"({"_json":1,"clerk":"32800","domn":"1","sbdm":"0"})"},
        {"symbol list",
         [&] {
             // A symbol-list command has no account and no common part, so only `_json`, lino and
             // mark are written.
             return c.call_method(kFutureOptionMapping,
                                  Command<models::futopt::FutOptItems>{{}, {}, {.market_type = FutOptMarketType::Option}});
         },
         R"({"_json":1,"lino":"2","mark":"TAIMEX"})"},
        {"login, first step",
         [&] { return c.call_method(kLoginFirstStep, auth::AuthenticatePhase1::make("A123456789", "pw", "1.0.4")); },
         R"({"_clid":"Vorla_Py_API,1.0.4","_json":1,"auca":0,"auin":"pw","auno":0,"clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})"},
        {"login, second step",
         [&] {
             // These arguments to the second login step appear as ptid, auin, auth and ause in the
             // frame.
             return c.call_method(kLoginSecondStep,
                                  auth::AuthenticatePhase2::make("A123456789", "A123456789", "c2ln", "256"));
         },
         R"({"_json":1,"auca":100,"auin":"A123456789","auno":0,"ause":"256","auth":"c2ln","clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})"},
        {"DMA login", [&] { return c.call_method(kDmaLogin, auth::DMAAuthenticate::make("A123456789", "pw", "1.0.4")); },
         R"({"_clid":"Vorla_Py_API,1.0.4","_json":1,"auin":"pw","auno":0,"clerk":"32801","ptid":"A123456789"})"},
        {"token exchange", [&] { return c.call_method(kExchangeRealtimeToken, auth::AuthEncrypt{}); },
         R"({"_json":1,"auau":"VORLA"})"},
    };
    // These are the same methods in the same order as the rows. Their codes give each expected
    // header.
    const std::vector<Method> methods = {kInventories.method,      kUnrealizedGainsAndLoses.method,
                                         kBankRemain.method,       kRealizedGainsAndLoses.method,
                                         kQuerySettlement.method,  kMaintenance.method,
                                         kMarginQuota.method,      kGetOrderResults.method,
                                         kOrderHistory.method,     kFilledHistory.method,
                                         kBatchOrderLists.method,  kBatchOrderDetail.method,
                                         kRecoverEventData.method, kFutureOptionMapping.method,
                                         kLoginFirstStep.method,   kLoginSecondStep.method,
                                         kDmaLogin.method,         kExchangeRealtimeToken.method};
    // Guards the index pairing between rows and methods.
    ASSERT_EQ(rows.size(), methods.size());
    for (const auto& row : rows) {
        // An awaited call returns only after its reply, so the frames reach the gateway one at a
        // time in row order.
        auto reply = row.call();
        EXPECT_TRUE(reply) << row.what << ": " << (reply ? "" : reply.error().message());
    }
    const auto sent = frames();
    // Exactly one frame per row; nothing else was sent on this connection.
    ASSERT_EQ(sent.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int id = static_cast<int>(i);
        // The parameters follow the header exactly as the writer wrote them, with no `_sigf`,
        // `_sign` or `_sigs` added.
        EXPECT_EQ(sent[i], header(methods[i].oprn, methods[i].intf, id) + rows[i].frame) << rows[i].what;
    }
    // The recovery method has an empty interface code, so its header has no `_intf`.
    EXPECT_EQ(sent[12], R"({"_oprn":"XCPRecover","_requestID":"12"}{"_json":1,"clerk":"32800","domn":"1","sbdm":"0"})");
}

// `body` is the frame the gateway gets when there is no signer. It is also what remains of a
// signed frame once its three signature members are removed.
struct SignedRow {
    const char* what;
    std::function<Result<PendingReply>(WsConnector&)> call;
    std::string oprn;
    std::string body;  // as written before signing
};

// The records are built once and captured by value. The tests rely on the row order, since row i
// takes request id i on a fresh connector.
std::vector<SignedRow> signed_rows() {
    const auto limit = stock::Order::make(BSAction::Buy, "2330", "580", 1000, MarketType::Common, PriceType::Limit,
                                          TimeInForce::ROD, OrderType::Stock, std::nullopt);
    // The odd-lot order's user text "中文" shows up in the batch frame as clor1, along with lino1
    // "20" and sess1 "1".
    const auto odd = stock::Order::make(BSAction::Buy, "2330", "580", 1000, MarketType::Odd, PriceType::Limit,
                                        TimeInForce::ROD, OrderType::Stock, "中文");
    // A new price "581" with a limit price type, written as ttra "581" and ttpt "0".
    const auto price = stock::ModifyPrice::make("00001", "A0001", "20260101", "2330", PriceType::Limit, "581", {});
    const auto quantity = stock::ModifyQuantity::make("00001", "A0001", "20260101", MarketType::Common, "2330", 2000);
    return {
        {"place an order", [=](WsConnector& c) { return c.call_method_pending(kPlaceOrder, command(limit, common_part({}, 2))); },
         "SetXBFTXOrd",
         R"({"_asyn":2,"_json":1,"_oxtp":"0","clerk":"32800","comp":"6460","domn":"1","lino":"0","losh":"1","sbdm":"0","sett":"1234567","symb":"2330","txcn":"0","txpr":"580","txpt":"0","txsh":1000,"txtr":"0"})"},
        {"cancel an order",
         [](WsConnector& c) {
             return c.call_method_pending(kCancelOrder,
                                          command(stock::CancelOrderRecord::make("00001", "A0001", "20260101", "2330")));
         },
         "SetXBFTXOrd",
         R"({"_json":1,"_oxtp":"30","asty":"1","clerk":"32800","comm":"A0001","comp":"6460","date":"20260101","domn":"1","sbdm":"0","sett":"1234567","symb":"2330","txse":"00001"})"},
        {"change a price",
         [=](WsConnector& c) {
             return c.call_method_pending(kModifyPrice, command(price, common_part(FunctionType::ModifyPrice)));
         },
         "SetXBFTXOrd",
         R"({"_json":1,"_oxtp":"15","asty":"1","clerk":"32800","comm":"A0001","comp":"6460","date":"20260101","domn":"1","sbdm":"0","sett":"1234567","symb":"2330","ttpt":"0","ttra":"581","txse":"00001"})"},
        {"change a quantity",
         [=](WsConnector& c) {
             return c.call_method_pending(kModifyQuantity, command(quantity, common_part(FunctionType::ModifyQuantity)));
         },
         "SetXBFTXOrd",
         R"({"_json":1,"_oxtp":"20","asty":"1","clerk":"32800","comm":"A0001","comp":"6460","date":"20260101","domn":"1","sbdm":"0","sett":"1234567","symb":"2330","ttva":2000,"txse":"00001"})"},
        {"place a batch",
         [=](WsConnector& c) {
             return c.call_method_pending(kBatchPlaceOrder, command(stock::BatchPlaceRecord{.orders = {odd}}));
         },
         "BatXBFTXOrd",
         R"({"_json":1,"_oxtp":"10","clerk":"32800","clor1":"中文","comp":"6460","domn":"1","lino1":"20","losh1":"1","sbdm":"0","sess1":"1","sett":"1234567","symb1":"2330","txcn1":"0","txpr1":"580","txpt1":"0","txsh1":1000,"txtr1":"0"})"},
        {"cancel a batch",
         [](WsConnector& c) {
             return c.call_method_pending(kBatchCancelOrder<OrderResultView>,
                                          command(stock::BatchCancelRecord<OrderResultView>{.orders = {{"s1"}, {"s2"}}}));
         },
         "BatXBFTXOrd",
         R"({"_json":1,"_oxtp":"30","clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567","txse1":"s1","txse2":"s2"})"},
        {"change the prices of a batch",
         [](WsConnector& c) {
             // This has no new price, only the LimitUp price type, so the batch frame carries
             // ttpt1 "1" and no ttra1.
             auto only_type = stock::ModifyPrice::make("s1", "", "d", "2330", PriceType::Limit, {}, PriceType::LimitUp);
             return c.call_method_pending(kBatchModifyPrice, command(stock::BatchPriceRecord{.records = {only_type}}));
         },
         "BatXBFTXOrd",
         R"({"_json":1,"_oxtp":"15","clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567","ttpt1":"1","txse1":"s1"})"},
        {"change the quantities of a batch",
         [](WsConnector& c) {
             auto change = stock::ModifyQuantity::make("s1", "", "d", MarketType::Common, "2330", 3000);
             return c.call_method_pending(kBatchModifyQuantity,
                                          command(stock::BatchQuantityRecord{.records = {change}}));
         },
         "BatXBFTXOrd",
         R"({"_json":1,"_oxtp":"20","clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567","ttva1":3000,"txse1":"s1"})"},
    };
}

// Each order frame must carry the serial, a signature over its values that verifies with the
// certificate key, and otherwise exactly the unsigned body.
TEST_F(ServerCallTest, EveryOrderRowIsSignedWithTheCertificateKey) {
    auto& c = connected(customer_bundle());
    const auto rows = signed_rows();
    for (const auto& row : rows) {
        auto pending = row.call(c);
        ASSERT_TRUE(pending) << row.what << ": " << pending.error().message();
        // An order call hands back the pending reply without waiting, so the test waits for the
        // gateway's answer before it reads the frames.
        EXPECT_TRUE(pending->recv_timeout(30s)) << row.what;  // the gateway's default reply
    }
    const auto sent = frames();
    ASSERT_EQ(sent.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::string head = header(row.oprn, "ICPXBF", static_cast<int>(i));
        ASSERT_TRUE(sent[i].starts_with(head)) << row.what << ": " << sent[i];
        // The parameters are whatever follows the expected header.
        auto body = json::parse(std::string_view(sent[i]).substr(head.size()));
        ASSERT_TRUE(body) << row.what;
        // Writing the parsed body back must reproduce the frame, so the signed body is compact
        // with keys in byte order.
        EXPECT_EQ(sent[i], head + json::write(*body)) << row.what;  // compact, keys in byte order
        EXPECT_EQ((*body)["_sigs"], "256") << row.what;
        const std::string signature = (*body)["_sign"].get<std::string>();
        // A 1024-bit key gives a 128-byte signature, which is ceil(128 / 3) * 4 = 172 Base64
        // characters.
        EXPECT_EQ(signature.size(), 172U) << row.what;  // a 1024-bit key
        const std::string keys = (*body)["_sigf"].get<std::string>();
        // With the three signature members removed, the body must equal the unsigned body of the
        // row.
        body->erase("_sigs");
        body->erase("_sigf");
        body->erase("_sign");
        EXPECT_EQ(json::write(*body), row.body) << row.what;
        // The key list and the signed values, joined here independently of the signer.
        std::string expected_keys;
        std::string values;
        // The body iterates in byte order of its keys. Strings are taken raw and other values as
        // compact JSON, the same rule the signed_text test checks.
        for (auto it = body->begin(); it != body->end(); ++it) {
            if (it != body->begin()) {
                expected_keys += ",";
                values += ",";
            }
            expected_keys += it.key();
            values += it->is_string() ? it->get<std::string>() : json::write(*it);
        }
        // The key list lists the remaining members, so `_sigf`, `_sign` and `_sigs` are not signed
        // themselves.
        EXPECT_EQ(keys, expected_keys) << row.what;
        // The signature must be over exactly these joined values.
        EXPECT_TRUE(verifies(values, signature)) << row.what << ": " << values;
    }
}

// With the signer cleared, order calls still succeed but add no signature members, and each frame
// equals the header plus the unsigned body.
TEST_F(ServerCallTest, WithoutASignerOrderRowsGoOutUnsigned) {
    auto& c = connected(customer_bundle());
    c.set_signer(nullptr);  // as logout and DMA login leave it
    const auto rows = signed_rows();
    for (const auto& row : rows) ASSERT_TRUE(row.call(c)) << row.what;
    // An order call returns once its frame is queued: wait until the gateway has them all.
    const auto sent = gateway_->expect_ok("wait_frames", {{"count", rows.size()}, {"timeout", 30}})["frames"]
                          .get<std::vector<std::string>>();
    // One frame per row, and each keeps request id i.
    ASSERT_EQ(sent.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(sent[i], header(rows[i].oprn, "ICPXBF", static_cast<int>(i)) + rows[i].body) << rows[i].what;
    }
}

// A batch record that cannot be written fails before signing and before a request id is taken. The
// next call therefore still gets id 0, and the gateway sees only that one frame.
TEST_F(ServerCallTest, ABatchThatCannotBeWrittenSendsNothingAndTakesNoId) {
    auto& c = connected(customer_bundle());
    // Neither a new price nor a new price type is given, which the batch price record refuses.
    auto neither = stock::ModifyPrice::make("s1", "", "d", "2330", PriceType::Limit, {}, {});
    auto refused = c.call_method_pending(kBatchModifyPrice, command(stock::BatchPriceRecord{.records = {neither}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "modify price must use new_price");
    ASSERT_TRUE(c.call_method(kExchangeRealtimeToken, auth::AuthEncrypt{}));
    const auto sent = frames();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(sent[0].starts_with(R"({"_oprn":"Ath3rdAUTHN","_requestID":"0"})")) << sent[0];
}

// The method call line shows the header unchanged and the parameters with secret members replaced
// by "***".
TEST_F(ServerCallTest, TheMethodCallLineShowsTheFrameWithItsSecretsMasked) {
    auto& c = connected(nullptr);
    struct Case {
        std::string_view params;
        std::string_view shown;  // the parameters as the line shows them
    };
    const Case cases[] = {
        {R"({"name":"a","_json":1})", R"({"_json":1,"name":"a"})"},
        {R"({"auth":"s","b":[{"token":{"x":1}}],"_sign":2})", R"({"_sign":"***","auth":"***","b":[{"token":"***"}]})"},
        {R"({"note":"token","auinx":"v"})", R"({"auinx":"v","note":"token"})"},  // no secret member
        {R"({"\u0061uin":"pw","c":"\u0001"})", R"({"auin":"***","c":"\u0001"})"},
        {R"({})", R"({})"},
    };
    // A fresh connector numbers its requests from 0, one per case.
    int id = 0;
    for (const auto& [params, shown] : cases) {
        logging::LogCapture capture;
        // The connector was made without a signer, so the signed call sends the parameters
        // unsigned and the logged parameters are just the written ones.
        ASSERT_TRUE(c.call_pending(kPlaceOrder.method, Request{json::write(*json::parse(params)), {}}));
        // Other lines of the connector (a reply to an earlier case) may come in between.
        std::vector<std::string> lines;
        for (auto& line : capture.messages("sdk_core::tavik::ws_connector")) {
            if (line.starts_with("[method call]")) lines.push_back(std::move(line));
        }
        ASSERT_EQ(lines.size(), 1U) << params;
        EXPECT_EQ(lines[0], "[method call] = " + header(kPlaceOrder.method.oprn, "ICPXBF", id++) + std::string(shown));
    }
}

// The two Trace lines of an awaited call show the caller's debug text and the reply through the
// same masking as every other line: a debug text that is JSON has its secret members masked, one
// that is not JSON and may name a secret is withheld, and a secret is masked before the text is
// cut to its first 400 characters.
TEST_F(ServerCallTest, TheTraceLinesOfAnAwaitedCallShowDebugTextAndReplyMasked) {
    // No signer is needed, because awaited calls are never signed.
    auto& c = connected(nullptr);
    // The gateway's reply carries an auth member, which the received line must show masked.
    gateway_->expect_ok("default_reply", {{"body", {{"XPSAUTHN", {{"auth", "s3cr3t-reply"}}}}}});
    struct Case {
        std::string debug_text;
        std::string shown;  // as the waiting line shows it after the request id and a blank
    };
    // Masked, this text fits in 400 characters; cut first, it would be withheld.
    const std::string long_prefix(380, 'x');
    // Plain text with no secret name is shown as given. JSON parts are masked member by member.
    // Non-JSON text that names a secret is withheld, with its 28-byte length shown. In the last
    // case, the 405 characters with the secret mask down to 399, which fits under the 400 limit.
    // Cut first at 400, the text would be broken JSON that still names auin, and so it would be
    // withheld.
    const Case cases[] = {
        {"Inventory { lino: \"0\" }", "Inventory { lino: \"0\" }"},
        {R"({"auth":"s3cr3t-1"} {"b":1})", R"({"auth":"***"} {"b":1})"},
        {R"(Record { token: "s3cr3t-2" })", "<28 bytes withheld>"},
        {"[\"" + long_prefix + R"(", {"auin":"s3cr3t-3"}])", "[\"" + long_prefix + R"(",{"auin":"***"}])"},
    };
    int id = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.debug_text);
        logging::LogCapture capture;
        // An empty parameter object with the case's debug text. The awaited call returns after its
        // reply, so both trace lines are already captured.
        ASSERT_TRUE(c.call_awaited(kInventories.method, Request{"{}", k.debug_text}));
        // Request ids run from 0 on this fresh connector, one per case.
        const std::string request_id = std::to_string(id++);
        bool waited = false;
        bool received = false;
        for (const auto& line : capture.messages("sdk_core::tavik::ws_connector")) {
            // No line may show any of the secrets, whether from the debug text or from the reply.
            EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
            if (line.starts_with("waiting for response from call registry: " + request_id + " ")) {
                waited = true;
                EXPECT_EQ(line, "waiting for response from call registry: " + request_id + " " + k.shown);
            }
            if (line.starts_with("received response for: " + request_id + " ")) {
                received = true;
                EXPECT_NE(line.find(R"("auth":"***")"), std::string::npos) << line;
            }
        }
        EXPECT_TRUE(waited);
        EXPECT_TRUE(received);
    }
}

}  // namespace
}  // namespace sdk_core::tavik::methods

/*
 * Checks the certificate login, the DMA login, the realtime-token exchange and expiry_text against
 * a scripted test gateway. answer queues one reply per request of an operation, and frames and
 * requests read back what the gateway received. The login fixtures log a first user in and then
 * show that each failing login leaves that user's personal record, clerks and certificate in
 * place, whatever step it fails at. Further tests follow the events sent, the secrets kept out of
 * the captured log, and how logins and logout set or clear the certificate signer that orders
 * depend on.
 */
#include "tavik/tavik_sdk/auth/auth.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "cert/test_fixtures.hpp"
#include "tavik/models/stock/order_request.hpp"
#include "tavik/tavik_sdk/test_support.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace {

namespace fx = cert::fixtures;
using testing::member;

// The fixture certificate's CN, so its subject passes the login's subject check; any other ID
// fails that check.
constexpr const char* kId = "A123456789";  // the fixture certificate's CN
// Distinct strings, so expect_no_secret can search the captured log for them.
constexpr const char* kPassword = "login-password-secret";
constexpr const char* kCertPass = "cert-pass-secret";

// Builds each named PKCS#12 file once per process. The static map keeps its path, and an empty
// path means it is not built yet. std::map elements do not move when others are added, so the
// returned reference stays valid.
const std::string& p12_of(const fx::Certificate& certificate, const std::string& name) {
    static std::map<std::string, std::string> made;
    auto& path = made[name];
    if (path.empty()) {
        path = fx::openssl_p12(fx::process_dir() / (name + ".p12"), "-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES",
                               kCertPass, fx::rsa1024(), certificate)
                   .string();
    }
    return path;
}
const std::string& good_p12() { return p12_of(fx::customer_cert(), "login-good"); }
const std::string& expired_p12() {
    // A certificate for the same CN whose not_after, 1706716799, is 2024-01-31 23:59:59 +08:00
    // (see the ExpiryText test). Its DER is written out and converted to PEM by openssl so it can
    // go into a PKCS#12 file.
    static const fx::Certificate expired = [] {
        const auto der = fx::python_certs({{.subject = {{{"2.5.4.3", kId}}}, .serial = "256", .not_after = 1706716799}});
        fx::Certificate c{fx::process_dir() / "expired.pem", der.at(0)};
        const auto der_path = fx::process_dir() / "expired.der";
        fx::write_bytes(der_path, c.der);
        fx::run("openssl x509 -inform DER -in " + fx::quote(der_path) + " -out " + fx::quote(c.pem));
        return c;
    }();
    return p12_of(expired, "login-expired");
}

// `ausq` shows which reply's record the SDK committed, and `auec` makes a password notice. In the
// DMA tests the login IP is read from what follows "//" in `lmor`, and a `lmor` without "//" gives
// none.
json::Value personal(int ausq, std::optional<std::string> auec = std::nullopt, std::string lmor = "x//10.0.0.1") {
    json::Value p = {{"ptid", kId}, {"ausq", ausq}, {"lmor", lmor}};
    if (auec) p["auec"] = *auec;
    return p;
}
// Accounts with mode 10000 are left out by both logins. `chmm_21` holds the IP that a DMA login
// matches.
json::Value account(int number, int mode = 0, std::string ip = "10.0.0.1") {
    return {{"comp", 6460}, {"ptid", "00" + std::to_string(number)}, {"domn", 1}, {"mode", mode},
            {"chst_25", 0}, {"chmm_21", ip}, {"name", "林"}};
}
// A null account list leaves XPPPARTYS out, which both logins report as "查無資料".
json::Value login_reply(json::Value person, json::Value accounts = json::Value::array({account(1)})) {
    json::Value body = ok_body({{"XPSAUTHN", std::move(person)}});
    if (!accounts.is_null()) body["XPPPARTYS"] = {{"XPPPARTYS", std::move(accounts)}};
    return body;
}

class LoginTest : public TavikSdkTest {
protected:
    // The gateway's answers to the next requests of a method, in order.
    static void answer(const std::string& oprn, const std::vector<json::Value>& bodies) {
        for (const auto& body : bodies) {
            json::Value args = {{"oprn", oprn}, {"once", true}};
            if (body.is_null()) {
                args["none"] = true;
            } else {
                args["body"] = body;
            }
            gateway_->expect_ok("script_reply", args);
        }
    }
    static std::vector<std::string> frames() { return gateway_->expect_ok("frames")["frames"].get<std::vector<std::string>>(); }

    // Logs the first user in: personal record ausq 1, one account.
    void first_user_logged_in(TavikSdk& sdk) {
        answer("AthMFAAUTHN", {login_reply(personal(1)), login_reply(personal(9))});
        auto accounts = sdk.login(kId, kPassword, good_p12(), kCertPass);
        ASSERT_TRUE(accounts) << accounts.error().message();
        ASSERT_TRUE(sdk.logged_in());
        EXPECT_EQ(next_event(), "200 logged in");
        gateway_->expect_ok("clear");
    }
    // Whether an order request sent now carries the signature fields.
    static bool orders_signed(TavikSdk& sdk) {
        gateway_->expect_ok("clear");
        auto pending = sdk.with_connector([](WsConnector& c) {
            return c.call_method_pending(methods::Method{"SetXBFTXOrd", "ICPXBF"},
                                         models::stock::Command<models::stock::RecoverEvent>{});
        });
        EXPECT_TRUE(pending) << pending.error().message();
        const auto request = gateway_->expect_ok("wait_request", {{"oprn", "SetXBFTXOrd"}, {"timeout", 30}})["request"];
        return request["body"].contains("_sigs");
    }
    // The state a failed login must leave: the first user's, unchanged.
    static void expect_first_user(const TavikSdk& sdk, const std::shared_ptr<const cert::CertBundle>& cert) {
        EXPECT_TRUE(sdk.logged_in());
        ASSERT_TRUE(sdk.personal_info());
        EXPECT_EQ(sdk.personal_info()->ausq, 1);
        EXPECT_EQ(sdk.stock_common().clerk, std::optional<std::string>("32800"));
        EXPECT_EQ(sdk.futopt_common().clerk, std::optional<std::string>("32800"));
        EXPECT_EQ(sdk.cert(), cert);
    }
};

TEST_F(LoginTest, CertificateLoginSendsBothStepsAndCommitsAtTheEnd) {
    auto& sdk = make();
    EXPECT_EQ(next_event(), "100 connected");
    // The first reply carries a password notice. The second lists three accounts, and account 2
    // (mode 10000) is left out, so 001 and 003 remain.
    answer("AthMFAAUTHN", {login_reply(personal(1, "請變更密碼")),
                           login_reply(personal(2), json::Value::array({account(1), account(2, 10000), account(3)}))});
    logging::LogCapture capture;
    ::testing::internal::CaptureStdout();
    auto accounts = sdk.login(kId, kPassword, good_p12(), kCertPass);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(accounts) << accounts.error().message();

    ASSERT_EQ(accounts->size(), 2u);
    EXPECT_EQ((*accounts)[0], (models::auth::Account{"林", "6460", "001", "stock"}));
    EXPECT_EQ((*accounts)[1].account, "003");
    // The signature the SDK must send, recomputed by openssl from the same key over the personal
    // ID.
    const std::string signature = fx::openssl_signature(fx::rsa1024(), kId);
    // Two frames, both with clerk 32800. The first carries the password and the client id; the
    // second carries the signature, `ause` "256" and `auca` 100.
    EXPECT_EQ(frames(), (std::vector<std::string>{
                            std::string(R"({"_oprn":"AthMFAAUTHN","_requestID":"0"}{"_clid":"Vorla_Py_API,1.0.4",)") +
                                R"("_json":1,"auca":0,"auin":")" + kPassword +
                                R"(","auno":0,"clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})",
                            std::string(R"({"_oprn":"AthMFAAUTHN","_requestID":"1"}{"_json":1,"auca":100,)") +
                                R"("auin":"A123456789","auno":0,"ause":"256","auth":")" + signature +
                                R"(","clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})"}));

    // The personal record of the first reply; the notice printed and sent before the login event.
    EXPECT_TRUE(sdk.logged_in());
    // ausq 1 comes from the first reply, even though the second reply said 2.
    EXPECT_EQ(sdk.personal_info()->ausq, 1);
    EXPECT_EQ(sdk.stock_common().clerk, std::optional<std::string>("32800"));
    EXPECT_EQ(sdk.futopt_common().clerk, std::optional<std::string>("32800"));
    ASSERT_TRUE(sdk.cert());
    EXPECT_EQ(printed, "請變更密碼，\n");
    // The notice event comes before the logged-in event.
    EXPECT_EQ(next_event(), "201 請變更密碼，");
    EXPECT_EQ(next_event(), "200 logged in");
    // These two lines are the only client log lines.
    EXPECT_EQ(capture.messages(kClientTarget),
              (std::vector<std::string>{"[login] personal_id=A123456789", "this account require 2fa"}));

    // Stock requests now carry the certificate login's clerk.
    gateway_->expect_ok("clear");
    // The recovery request carries the clerk set by the committed login.
    ASSERT_TRUE(sdk.recover_event_data());
    EXPECT_EQ(frames(), std::vector<std::string>{
                            R"({"_oprn":"XCPRecover","_requestID":"2"}{"_json":1,"clerk":"32800","domn":"1","sbdm":"0"})"});
    expect_no_secret(capture, {kPassword, kCertPass, signature});
}

TEST_F(LoginTest, AFailedCertificateLoginLeavesTheEarlierLoginAsItWas) {
    auto options = quick();
    // For the unanswered step; every answered step must come within it too, also on a loaded machine.
    options.connector.awaited_call_limit = std::chrono::seconds(5);
    auto& sdk = make(options);
    EXPECT_EQ(next_event(), "100 connected");
    first_user_logged_in(sdk);
    const auto first_cert = sdk.cert();

    struct Case {
        const char* name;
        std::string p12;
        std::string cert_pass;
        std::vector<json::Value> replies;  // null: no answer
        std::string expected;              // the error's text, or its start when it ends in "*"
        std::size_t frames;
        std::string event;                 // the event sent on the way, if any
    };
    const auto reply = [](int ausq) { return login_reply(personal(ausq)); };
    // Frame counts follow the order of steps in login. The count is 0 when the certificate cannot
    // be loaded, 1 when the first step or the expiry check fails, and 2 once the second step was
    // sent. Only the expired case sends a notice event.
    const std::vector<Case> cases = {
        {"wrong certificate password", good_p12(), "wrong", {}, "Certifivate *", 0, ""},
        {"no certificate file", "/nonexistent/cert.p12", kCertPass, {}, "The cert file location my be wrong *", 0, ""},
        {"first step refused", good_p12(), kCertPass, {refused_body("密碼錯誤")}, "Login Error, 密碼錯誤", 1, ""},
        {"first step unanswered", good_p12(), kCertPass, {json::Value()}, "Login Error, The event waited for never came",
         1, ""},
        {"first reply unreadable", good_p12(), kCertPass, {ok_body()}, "Login Error", 1, ""},
        {"certificate expired", expired_p12(), kCertPass, {login_reply(personal(2, "改密碼"))}, "Cert Expired", 1,
         "201 改密碼，"},
        {"second step refused", good_p12(), kCertPass, {reply(2), refused_body("簽章錯誤")}, "Login Error, 簽章錯誤", 2,
         ""},
        {"second reply unreadable", good_p12(), kCertPass, {reply(2), ok_body()}, "Login Error", 2, ""},
        {"no account list", good_p12(), kCertPass, {reply(2), login_reply(personal(2), json::Value())}, "查無資料", 2,
         ""},
        {"no usable account", good_p12(), kCertPass,
         {reply(2), login_reply(personal(2), json::Value::array({account(1, 10000)}))},
         "無簽署完成API使用風險暨聲明書帳號，請與營業員聯絡", 2, ""},
        {"unreadable account", good_p12(), kCertPass,
         {reply(2), login_reply(personal(2), json::Value::array({{{"comp", "x"}}}))}, "回傳格式解析失敗, 原因 *", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_->expect_ok("clear");
        answer("AthMFAAUTHN", c.replies);
        auto accounts = sdk.login(kId, kPassword, c.p12, c.cert_pass);
        ASSERT_FALSE(accounts);
        // Matches the whole text, or only its start when the expected text ends in "*".
        expect_text(accounts.error().message(), c.expected);
        EXPECT_EQ(frames().size(), c.frames);
        expect_first_user(sdk, first_cert);
        if (!c.event.empty()) {
            EXPECT_EQ(next_event(), c.event);
        }
    }
    // The subject test: a certificate of someone else.
    gateway_->expect_ok("clear");
    answer("AthMFAAUTHN", {reply(2)});
    // B987654321 is not in the certificate's subject, so the login stops after its first step.
    auto other = sdk.login("B987654321", kPassword, good_p12(), kCertPass);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "Cert Subject and ID error");
    expect_first_user(sdk, first_cert);

    // The earlier login still stands: a disconnection is reported as the end of that login,
    // not as the failed ones.
    sdk.with_connector([](WsConnector& c) { c.disconnect(); });
    // "300 disconnect" reports the end of the standing login; none of the failed logins replaced
    // it.
    EXPECT_EQ(next_event(), "300 disconnect");
    EXPECT_FALSE(sdk.logged_in());

    // With no login standing, a login refused at its second step is what the next
    // disconnection reports.
    gateway_->expect_ok("clear");
    // A fresh login refused at its second step reconnects first (100). Since no login stands, the
    // next disconnection reports 303.
    answer("AthMFAAUTHN", {reply(5), refused_body("簽章錯誤")});
    ASSERT_FALSE(sdk.login(kId, kPassword, good_p12(), kCertPass));
    EXPECT_EQ(next_event(), "100 connected");
    sdk.with_connector([](WsConnector& c) { c.disconnect(); });
    EXPECT_EQ(next_event(), "303 login failed");
}

// After logout the SDK holds no personal record and no certificate. The next login connects again,
// and a refused connection fails with an error that is not an SDK error.
TEST_F(LoginTest, LoginConnectsAgainAfterLogoutAndReportsAFailedConnect) {
    auto& sdk = make();
    EXPECT_EQ(next_event(), "100 connected");
    first_user_logged_in(sdk);
    ASSERT_TRUE(sdk.logout());
    EXPECT_EQ(next_event(), "302 manual disconnect");
    EXPECT_FALSE(sdk.logged_in());
    EXPECT_FALSE(sdk.personal_info());
    EXPECT_FALSE(sdk.cert());

    gateway_->expect_ok("refuse", {{"status", 403}, {"times", 1}});
    auto refused = sdk.login(kId, kPassword, good_p12(), kCertPass);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().holds_sdk_error()) << refused.error().message();
    EXPECT_FALSE(sdk.logged_in());
    EXPECT_FALSE(sdk.cert());

    answer("AthMFAAUTHN", {login_reply(personal(3)), login_reply(personal(4))});
    auto again = sdk.login(kId, kPassword, good_p12(), kCertPass);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(next_event(), "100 connected");
    EXPECT_EQ(next_event(), "200 logged in");
    EXPECT_EQ(sdk.personal_info()->ausq, 3);
}

// In each case a fresh SDK logs in, runs the middle part, and logs out; the captured log must then
// hold none of the secrets.
TEST_F(LoginTest, ASessionLogsNoPasswordSignatureAuthorisationOrToken) {
    constexpr const char* kAuth = "authorisation-text-secret";
    constexpr const char* kToken = "market-token-secret";
    // The answer of one request whose id is in the log anyway; false when none came.
    const auto answered = [](Result<PendingReply> pending) {
        if (!pending) return false;
        auto reply = pending->recv_timeout(kGuard);
        return reply.has_value() && reply->has_value();
    };
    struct Case {
        const char* name;
        // What the session does between login and logout, on the login's first account.
        std::function<void(TavikSdk&, const models::auth::Account&)> middle;
        std::vector<std::string> secrets;  // besides the passwords and the signatures sent
    };
    const std::vector<Case> cases = {
        {"token and event recovery",
         [&](TavikSdk& sdk, const models::auth::Account&) {
             // The exchange reply supplies kAuth and the REST reply supplies kToken; neither may
             // appear in the log.
             gateway_->expect_ok("script_reply",
                                 {{"oprn", "Ath3rdAUTHN"}, {"body", ok_body({{"XPSAUTHN", {{"auth", kAuth}}}})}});
             gateway_->expect_ok("rest_reply", {{"body", {{"token", kToken}}}});
             ASSERT_TRUE(sdk.exchange_realtime_token(rest_url()));
             ASSERT_TRUE(sdk.recover_event_data());
         },
         {kAuth, kToken}},
        {"order placed, answered and cancelled",
         [&](TavikSdk& sdk, const models::auth::Account& account) {
             const auto order = models::stock::Order::make(constants::BSAction::Buy, "2330", "580", 1000,
                                                           constants::MarketType::Common, constants::PriceType::Limit,
                                                           constants::TimeInForce::ROD, constants::OrderType::Stock,
                                                           "mine");
             auto placed = sdk.place_order(account, order, false);
             ASSERT_TRUE(placed) << placed.error().message();
             EXPECT_TRUE(answered(std::move(placed->second)));
             // A cancel target built by hand with only the fields set here.
             models::stock::order_result::OrderResult target{};
             target.date = "20261212";
             target.seq_no = "00000001";
             target.order_no = "x0001";
             target.stock_no = "2330";
             target.market_type = constants::MarketType::Common;
             target.price_type = constants::PriceType::Limit;
             auto cancelled = sdk.cancel_order(account, target, false);
             ASSERT_TRUE(cancelled) << cancelled.error().message();
             EXPECT_TRUE(answered(std::move(cancelled->second)));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& sdk = make();
        gateway_->expect_ok("clear");
        logging::LogCapture capture;
        answer("AthMFAAUTHN", {login_reply(personal(1)), login_reply(personal(2))});
        auto accounts = sdk.login(kId, kPassword, good_p12(), kCertPass);
        ASSERT_TRUE(accounts && !accounts->empty());
        c.middle(sdk, accounts->front());
        ASSERT_TRUE(sdk.logout());
        EXPECT_EQ(next_event(), "100 connected");
        EXPECT_EQ(next_event(), "200 logged in");
        EXPECT_EQ(next_event(), "302 manual disconnect");
        ASSERT_FALSE(capture.records().empty());

        // Every signature the gateway received, the login's and the orders'.
        std::vector<std::string> secrets = c.secrets;
        // The password, the certificate password and the login signature count as secrets in every
        // case.
        secrets.insert(secrets.end(), {kPassword, kCertPass, fx::openssl_signature(fx::rsa1024(), kId)});
        const json::Value requests = gateway_->expect_ok("requests")["requests"];
        // Each request body's `_sign`, when present, is a secret too.
        for (const auto& request : requests) {
            if (request["body"].contains("_sign")) secrets.push_back(request["body"]["_sign"].get<std::string>());
        }
        expect_no_secret(capture, secrets);
    }
}

TEST_F(LoginTest, OnlyTheLoggedInUsersCertificateSignsOrders) {
    auto& sdk = make();
    // Before any login, orders carry no signature.
    EXPECT_FALSE(orders_signed(sdk));

    answer("AthMFAAUTHN", {login_reply(personal(1)), refused_body("no")});
    ASSERT_FALSE(sdk.login(kId, kPassword, good_p12(), kCertPass));
    EXPECT_FALSE(orders_signed(sdk)) << "a failed login sets no signer";

    answer("AthMFAAUTHN", {login_reply(personal(1)), login_reply(personal(2))});
    ASSERT_TRUE(sdk.login(kId, kPassword, good_p12(), kCertPass));
    EXPECT_TRUE(orders_signed(sdk));

    ASSERT_TRUE(sdk.logout());
    answer("AthMFAAUTHN", {refused_body("no")});
    // Logout cleared the signer, and this login, which connects again and then fails, does not
    // bring it back.
    ASSERT_FALSE(sdk.login(kId, kPassword, good_p12(), kCertPass));  // connects again, then fails
    EXPECT_FALSE(orders_signed(sdk)) << "logout clears the signer";
}

// Each DMA test gets its own settings directory. Its file holds an empty JSON object unless a case
// writes another text or removes it.
class DmaLoginTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        std::filesystem::create_directories(dir_);
        write_setting("{}");
    }
    void TearDown() override {
        LoginTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    TavikSdk::Options options() const {
        auto o = quick();
        o.dma_setting_path = (dir_ / "dma_setting.json").string();
        return o;
    }
    void write_setting(const std::string& text) const { std::ofstream(dir_ / "dma_setting.json") << text; }

    const std::filesystem::path dir_ = fx::process_dir() / "dma";
};

TEST_F(DmaLoginTest, DmaLoginKeepsTheAccountsOfTheLoginIpAndSignsNothing) {
    auto& sdk = make(options());
    EXPECT_EQ(next_event(), "100 connected");
    first_user_logged_in(sdk);  // a certificate login first: its signer must go
    json::Value accounts = json::Value::array({account(1, 0, "10.0.0.9"), account(2), account(3, 0, "10.0.0.9")});
    accounts[2]["chmm_30"] = "10.0.0.1";
    answer("AthPWDAUTHN", {login_reply(personal(5, "請變更密碼", "a//b//10.0.0.1"), accounts)});
    ::testing::internal::CaptureStdout();
    auto kept = sdk.dma_login(kId, kPassword);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "請變更密碼，\n");
    ASSERT_TRUE(kept) << kept.error().message();
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0].account, "002");
    EXPECT_EQ((*kept)[1].account, "003");
    // One frame with clerk 32801; request id 2 follows the two frames of the earlier certificate
    // login.
    EXPECT_EQ(frames(), std::vector<std::string>{std::string(R"({"_oprn":"AthPWDAUTHN","_requestID":"2"})") +
                                                 R"({"_clid":"Vorla_Py_API,1.0.4","_json":1,"auin":")" + kPassword +
                                                 R"(","auno":0,"clerk":"32801","ptid":"A123456789"})"});
    EXPECT_EQ(next_event(), "201 請變更密碼，");
    EXPECT_EQ(next_event(), "200 logged in");
    EXPECT_EQ(sdk.personal_info()->ausq, 5);
    EXPECT_EQ(sdk.stock_common().clerk, std::optional<std::string>("32801"));
    EXPECT_EQ(sdk.futopt_common().clerk, std::optional<std::string>("32801"));
    // The DMA login drops the earlier login's certificate.
    EXPECT_FALSE(sdk.cert());
    EXPECT_FALSE(orders_signed(sdk)) << "a DMA login clears the signer";
}

TEST_F(DmaLoginTest, AFailedDmaLoginLeavesTheEarlierLoginAsItWas) {
    auto& sdk = make(options());
    EXPECT_EQ(next_event(), "100 connected");
    first_user_logged_in(sdk);
    const auto first_cert = sdk.cert();
    struct Case {
        const char* name;
        std::string setting;  // empty: no file
        std::vector<json::Value> replies;
        std::string expected;
        std::size_t frames;
    };
    // Settings-file failures send no frame. The other cases fail on the reply to the single step.
    const std::vector<Case> cases = {
        {"no settings file", "", {}, "The DMA settint file location my be wrong *", 0},
        {"settings not JSON", "{", {}, "*", 0},
        {"refused", "{}", {refused_body("IP錯誤")}, "Login Error, IP錯誤", 1},
        {"unreadable reply", "{}", {ok_body()}, "Login Error", 1},
        {"no login IP", "{}", {login_reply(personal(5, std::nullopt, "10.0.0.1"))},
         "Login Error, 您的登入IP不符，請聯絡營業員", 1},
        {"no account list", "{}", {login_reply(personal(5), json::Value())}, "查無資料", 1},
        {"no usable account", "{}", {login_reply(personal(5), json::Value::array({account(1, 10000)}))},
         "無簽署完成API使用風險暨聲明書帳號，請與營業員聯絡", 1},
        {"no account at the login IP", "{}", {login_reply(personal(5), json::Value::array({account(1, 0, "9.9.9.9")}))},
         "您無申請DMA權限或與申請IP不符，請與營業員聯絡", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_->expect_ok("clear");
        // The file is removed first, so an empty setting leaves no file at all.
        std::filesystem::remove(dir_ / "dma_setting.json");
        if (!c.setting.empty()) write_setting(c.setting);
        answer("AthPWDAUTHN", c.replies);
        auto accounts = sdk.dma_login(kId, kPassword);
        ASSERT_FALSE(accounts);
        expect_text(accounts.error().message(), c.expected);
        EXPECT_EQ(frames().size(), c.frames);
        expect_first_user(sdk, first_cert);
    }
}

TEST(ExpiryText, IsWrittenInUtcPlusEight) {
    // 1706716799 is 23:59:59 at +08:00. The 5 in the second instant is below a whole second and is
    // dropped. The epoch itself reads as 08:00.
    EXPECT_EQ(auth::expiry_text({1706716799, 0}), "2024-01-31 23:59:59 +08:00");  // 15:59:59 UTC
    EXPECT_EQ(auth::expiry_text({1706716800, 5}), "2024-02-01 00:00:00 +08:00");
    EXPECT_EQ(auth::expiry_text({0, 0}), "1970-01-01 08:00:00 +08:00");
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk

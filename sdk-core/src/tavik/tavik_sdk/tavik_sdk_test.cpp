/*
 * Tests of TavikSdk against a scripted test gateway, plus two groups that need no gateway: the
 * stock-account check and the reader of the DMA settings file. The gateway tests build the object
 * through the fixture, script the gateway's replies with expect_ok commands, then read back what
 * it received (frames and REST requests) and which callback events arrived as text. Most tests are
 * tables of cases run in one loop, each case under SCOPED_TRACE so a failure names its case. Log
 * output is checked through LogCapture, or for the log files themselves, in a forked child
 * process.
 */
#include "tavik/tavik_sdk/tavik_sdk.hpp"

#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "logging/log.hpp"
#include "logging/setup.hpp"
#include "tavik/tavik_sdk/auth/dma_auth.hpp"
#include "tavik/tavik_sdk/test_support.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace {

using namespace std::chrono_literals;
using testing::member;
using types::SdkError;

// Each case gets a fresh callback channel, so the closing Disconnected check shows that nothing
// still holds the sender: a failed create leaves no listener behind, and a released object's
// listener has ended.
TEST_F(TavikSdkTest, ConstructionConnectsOrFailsWithoutStartingAnything) {
    struct Case {
        const char* name;
        std::string url;           // empty: the test gateway's
        std::string error_prefix;  // empty: constructed; "*": any error but a URL error
    };
    const std::vector<Case> cases = {
        {"gateway", "", ""},
        {"no scheme", "localhost/TASP/XCPXWS", "ConfigUrl error, "},
        {"blank", " ", "ConfigUrl error, "},
        {"unreachable", "wss://127.0.0.1:1/TASP/XCPXWS", "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [callback_tx, callback_rx] = channel::unbounded<CallbackMessage>();
        // An empty case URL selects the fixture gateway's URL.
        auto sdk = TavikSdk::create("1.0.4", c.url.empty() ? gateway_->url() : c.url, std::move(callback_tx), quick());
        if (c.error_prefix.empty()) {
            ASSERT_TRUE(sdk) << sdk.error().message();
            EXPECT_FALSE((*sdk)->logged_in());
            // The connect made inside create reaches the callbacks through the listener as the
            // first event.
            EXPECT_EQ(next_event(callback_rx), "100 connected");
            sdk->reset();  // released: the connector disconnects and the listener ends
            // Releasing the object is reported as a plain disconnect, unlike the manual disconnect
            // that logout reports in the next test.
            EXPECT_EQ(next_event(callback_rx), "300 disconnect");
        } else {
            ASSERT_FALSE(sdk);
            // "*" marks the unreachable gateway: create returns the connector's connect error
            // unchanged, so it holds no SdkError, while a URL parse failure is wrapped as
            // ConfigUrlError.
            const bool url_error = c.error_prefix != "*";
            EXPECT_EQ(sdk.error().holds_sdk_error(), url_error) << sdk.error().message();
            if (url_error) {
                EXPECT_TRUE(sdk.error().message().starts_with(c.error_prefix)) << sdk.error().message();
            }
        }
        // Nothing holds the callback channel any more: no listener runs.
        EXPECT_EQ(callback_rx.recv_timeout(kGuard).error(), channel::RecvError::Disconnected);
    }
}

// Logout needs no login; the flag and personal record stay empty, and a later operation is still
// refused with NotLoginError because logout leaves logged_in_ false.
TEST_F(TavikSdkTest, LogoutWithoutLoginDisconnectsAndReportsAManualDisconnect) {
    auto& sdk = make();
    EXPECT_EQ(next_event(), "100 connected");
    // Capturing starts after the connected event, so the expected list holds only logout's own
    // line.
    logging::LogCapture capture;
    auto out = sdk.logout();
    ASSERT_TRUE(out);
    EXPECT_TRUE(*out);
    EXPECT_FALSE(sdk.logged_in());
    EXPECT_FALSE(sdk.personal_info());
    EXPECT_EQ(capture.messages(kClientTarget), std::vector<std::string>{"[logout] user manually logout"});
    EXPECT_EQ(next_event(), "302 manual disconnect");
    EXPECT_FALSE(sdk.with_connector([](WsConnector& c) { return c.alive(); }));
    // No frames: logout sends its logout attempt only as a transport event, never over the
    // connection.
    EXPECT_TRUE(gateway_->expect_ok("frames")["frames"].empty());

    auto recovered = sdk.recover_event_data();
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error(), Error(SdkError(SdkError::Kind::NotLoginError)));
}

// The client log's text in the current folder's "log", all days together.
std::string client_log_text() {
    // Every file whose name begins with "client.log." is read, each line ending again in "\n"; a
    // missing "log" folder sets ec and gives an empty string instead of throwing.
    std::string out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("log", ec)) {
        if (!entry.path().filename().string().starts_with("client.log.")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) out.append(line).append("\n");
    }
    return out;
}

// What was logged is in the files when logout returns, and again when the object is released,
// without waiting for the logger's own rhythm. The logger is installed in a forked child, which
// says by its exit code what it found.
TEST_F(TavikSdkTest, LogoutAndReleaseWriteOutTheLogs) {
    // The fast style runs the statement in the child right after fork, without starting the test
    // binary again.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string folder = (std::filesystem::temp_directory_path() / "sdk-logs-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is
    // passed.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // The child's exit code names the step that failed: 2 logger setup, 3 logout did not write out
    // its line, 4 release did not write out the last line; _Exit skips destructors and atexit
    // handlers, so only the SDK itself can have written the logs.
    EXPECT_EXIT(
        {
            std::filesystem::current_path(folder);
            if (!logging::setup_logger(2)) std::_Exit(2);
            auto& sdk = make();
            static_cast<void>(sdk.logout());
            if (client_log_text().find("INFO] [logout] user manually logout\n") == std::string::npos) std::_Exit(3);
            SDK_LOG_INFO(kClientTarget, "last line");
            sdk_.reset();
            std::_Exit(client_log_text().ends_with("INFO] last line\n") ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent removes the folder after the child has exited; ec keeps a failed removal from
    // throwing.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// The gateway's reply carries the authorisation text and the REST service's reply the token; the
// test checks the single frame sent, the posted body and path, and that the log lines show the
// token only masked.
TEST_F(TavikSdkTest, RealtimeTokenIsExchangedAndNeverLogged) {
    constexpr const char* kAuth = "AUTH-secret-text";
    constexpr const char* kToken = "TOKEN-secret-text";
    gateway_->expect_ok("script_reply", {{"oprn", "Ath3rdAUTHN"}, {"body", ok_body({{"XPSAUTHN", {{"auth", kAuth}}}})}});
    gateway_->expect_ok("rest_reply", {{"body", {{"token", kToken}}}});
    auto& sdk = make();
    logging::LogCapture capture;
    auto token = sdk.exchange_realtime_token(rest_url());
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(*token, kToken);

    EXPECT_EQ(gateway_->expect_ok("frames")["frames"],
              json::Value({R"({"_oprn":"Ath3rdAUTHN","_requestID":"0"}{"_json":1,"auau":"VORLA"})"}));
    const auto posted = gateway_->expect_ok("rest_requests")["requests"];
    ASSERT_EQ(posted.size(), 1u);
    // The authorisation text is posted as the "payload" member of a JSON object.
    EXPECT_EQ(member<std::string>(posted[0], "body", ""), std::string(R"({"payload":")") + kAuth + "\"}");
    EXPECT_EQ(member<std::string>(posted[0], "path", ""), "/marketdata/v1.0/tavik/auth/sdk-token");

    EXPECT_EQ(capture.messages(kAuthTarget),
              (std::vector<std::string>{"[login] exchange_realtime_token", "[realtime] url= " + rest_url(),
                                        "realtime token = ***"}));
    // Neither secret text may appear in any captured line.
    expect_no_secret(capture, {kAuth, kToken});
}

// Failures on the gateway side (a refusal, no authorisation text) end before any REST post, so
// rest_called is false there; failures of the REST service are Realtime Token errors, and a body
// that is not JSON surfaces as a non-SDK error whose text is not fixed.
TEST_F(TavikSdkTest, RealtimeTokenFailures) {
    const json::Value auth_reply = ok_body({{"XPSAUTHN", {{"auth", "a"}}}});
    struct Case {
        const char* name;
        json::Value gateway_body;
        json::Value rest_answer;
        std::string expected;  // the error's text, or its start when it ends in "*"
        bool sdk_error = true;
        bool rest_called = true;
    };
    const std::vector<Case> cases = {
        {"gateway refuses", refused_body("no market data for you"), {}, "Login Error, no market data for you", true,
         false},
        {"no authorisation text", ok_body(), {}, "Login Error, the reply holds no authorisation text", true, false},
        {"service says 401", auth_reply, {{"status", 401}, {"body_text", "{}"}}, "Realtime Token error, HTTP status 401*"},
        {"reply is not JSON", auth_reply, {{"body_text", "<html>"}}, "*", false},
        {"reply without token", auth_reply, {{"body", {{"other", 1}}}}, "Realtime Token error, the reply holds no token"},
        {"token not text", auth_reply, {{"body", {{"token", 7}}}}, "Realtime Token error, the reply holds no token"},
    };
    // One object serves every case, so each failure must leave the connection usable for the next
    // case.
    auto& sdk = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_->expect_ok("clear");
        gateway_->expect_ok("script_reply", {{"oprn", "Ath3rdAUTHN"}, {"body", c.gateway_body}});
        // A null rest_answer marks a case that never reaches the REST service, so no REST reply is
        // scripted.
        if (!c.rest_answer.is_null()) gateway_->expect_ok("rest_reply", c.rest_answer);
        auto token = sdk.exchange_realtime_token(rest_url());
        ASSERT_FALSE(token);
        expect_text(token.error().message(), c.expected);
        EXPECT_EQ(token.error().holds_sdk_error(), c.sdk_error);
        EXPECT_EQ(gateway_->expect_ok("rest_requests")["requests"].size(), c.rest_called ? 1u : 0u);
    }
    // A service that cannot be reached.
    auto unreachable = sdk.exchange_realtime_token("https://127.0.0.1:1/marketdata");
    ASSERT_FALSE(unreachable);
    expect_text(unreachable.error().message(), "Realtime Token error, *");
}

// A reply that never comes ends the call at awaited_call_limit with the never-came text, behind
// the Login Error prefix; the connection itself must survive.
TEST_F(TavikSdkTest, AwaitedCallsGiveUpAtTheirLimitAndTheConnectionStays) {
    auto options = quick();
    // Also the limit of the call below that must succeed: long enough for a loaded machine.
    options.connector.awaited_call_limit = 3s;
    auto& sdk = make(options);
    gateway_->expect_ok("script_reply", {{"oprn", "Ath3rdAUTHN"}, {"none", true}, {"once", true}});
    auto late = sdk.exchange_realtime_token(rest_url());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "Login Error, The event waited for never came");

    // The reply that comes after the limit is dropped; the connection serves on.
    gateway_->expect_ok("push_reply", {{"request_id", "0"}, {"oprn", "Ath3rdAUTHN"},
                                       {"body", ok_body({{"XPSAUTHN", {{"auth", "late"}}}})}});
    gateway_->expect_ok("script_reply", {{"oprn", "Ath3rdAUTHN"}, {"body", ok_body({{"XPSAUTHN", {{"auth", "b"}}}})}});
    auto token = sdk.exchange_realtime_token(rest_url());
    ASSERT_TRUE(token) << token.error().message();
    const auto posted = gateway_->expect_ok("rest_requests")["requests"];
    ASSERT_EQ(posted.size(), 1u);
    // Payload "b" shows the second call used its own reply, not the late one carrying "late".
    EXPECT_EQ(member<std::string>(posted[0], "body", ""), R"({"payload":"b"})");
    EXPECT_TRUE(sdk.with_connector([](WsConnector& c) { return c.alive(); }));
}

// exchange holds the connector lock only for the send, so while the other thread waits for its
// reply, close_connection on this thread can disconnect; the waiting call then ends with the
// closed-connection text and the listener reports a disconnect.
TEST_F(TavikSdkTest, ClosingTheConnectionEndsACallWaitingUnderTheConnectorLock) {
    auto& sdk = make();
    EXPECT_EQ(next_event(), "100 connected");
    gateway_->expect_ok("script_reply", {{"oprn", "Ath3rdAUTHN"}, {"none", true}});
    const std::string rest = rest_url();
    auto waiting = std::async(std::launch::async, [&sdk, &rest] { return sdk.exchange_realtime_token(rest); });
    // Waiting until the gateway has the request ensures the close ends a call that is already
    // waiting, not one still to be sent.
    gateway_->expect_ok("wait_request", {{"oprn", "Ath3rdAUTHN"}});
    sdk.close_connection();
    const auto token = waiting.get();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message(), "Login Error, Unable to make method calls because underlying connection is closed");
    EXPECT_EQ(next_event(), "300 disconnect");
    EXPECT_FALSE(sdk.with_connector([](WsConnector& c) { return c.alive(); }));
}

// account_type must equal "stock" exactly: different case, another type, an empty string or a
// trailing space all give the account-type error.
TEST(OperationChecks, OnlyStockAccountsPass) {
    for (const char* type : {"Stock", "futopt", "", "stock "}) {
        SCOPED_TRACE(type);
        auto checked = TavikSdk::require_stock_account({"name", "6460", "0012345", type});
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message(), "帳號類別錯誤");
    }
    EXPECT_TRUE(TavikSdk::require_stock_account({"name", "6460", "0012345", "stock"}));
}

// Any file holding exactly one JSON value passes, even null or a bare number, with whitespace
// around it; an empty file, two values or a leading UTF-8 byte-order mark fail in the JSON reader,
// and bytes that are not UTF-8 give a DmaError.
TEST(ReadDmaSetting, TheFileMustHoldOneJsonValue) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps test processes running at once from sharing a
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("tavik-dma-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no such file
        std::string expected;                // "": accepted; "json": the JSON reader's error
    };
    const std::vector<Case> cases = {
        {"empty object", "{}", ""},
        {"empty array", "[]", ""},
        {"number", "12", ""},
        {"null with whitespace", " \t\r\nnull \n", ""},
        {"missing", std::nullopt, "The DMA settint file location my be wrong "},
        {"empty file", "", "json"},
        {"two values", "{} {}", "json"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "json"},
        {"broken", "{\"a\":", "json"},
        {"not UTF-8", "\"\xFF\"", "Cert file read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "dma_setting.json";
        // Removing the file first makes each case start from nothing, so the missing case really
        // has no file.
        fs::remove(path);
        if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
        auto read = auth::read_dma_setting(path.string());
        if (c.expected.empty()) {
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_TRUE(*read);
        } else if (c.expected == "json") {
            ASSERT_FALSE(read);
            const auto* text = read.error().get_if<TextError>();
            EXPECT_TRUE(text != nullptr && text->source == TextSource::Json) << read.error().message();
        } else {
            ASSERT_FALSE(read);
            ASSERT_NE(read.error().get_if<types::DmaError>(), nullptr) << read.error().message();
            // Only the missing-file text ends with the file's path, so the path is appended for
            // that case alone.
            const std::string expected = c.content ? c.expected : c.expected + path.string();
            EXPECT_EQ(read.error().message(), expected);
        }
    }
    fs::remove_all(dir);
}

// The settings file is opened as the certificate file is: without waiting, and read only when it
// is a regular file of at most 1 MiB. Each case ends at once, without growing memory.
TEST(ReadDmaSetting, OnlyASmallRegularFileIsRead) {
    namespace fs = std::filesystem;
    using Kind = types::DmaError::Kind;
    const fs::path dir = fs::temp_directory_path() / ("tavik-dma-kinds-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a plain open waits for ever
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // padded(n) is exactly n bytes, two brackets around n-2 spaces, so "1MiB" sits on the limit
    // and "1MiB+1" is one byte over.
    auto padded = [](std::size_t size) { return "[" + std::string(size - 2, ' ') + "]"; };  // one JSON value
    std::ofstream(dir / "1MiB", std::ios::binary) << padded(kMiB);
    std::ofstream(dir / "2MiB", std::ios::binary) << padded(2 * kMiB);
    std::ofstream(dir / "1MiB+1", std::ios::binary) << padded(kMiB + 1);
    struct Case {
        fs::path path;
        std::optional<Kind> refused;  // none: read and accepted
    };
    // A FIFO, a character device and a folder are refused at open; files over 1 MiB are refused
    // when read.
    const Case cases[] = {
        {dir / "fifo", Kind::FileOpenFail},
        {"/dev/zero", Kind::FileOpenFail},
        {dir / "folder", Kind::FileOpenFail},
        {dir / "2MiB", Kind::DmaFileReadError},
        {dir / "1MiB+1", Kind::DmaFileReadError},
        {dir / "1MiB", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto read = auth::read_dma_setting(c.path.string());
        if (!c.refused) {
            EXPECT_TRUE(read) << read.error().message();
            continue;
        }
        ASSERT_FALSE(read);
        // A FileOpenFail error carries the path it could not open, while a DmaFileReadError
        // carries an empty text.
        const std::string carried = *c.refused == Kind::FileOpenFail ? c.path.string() : "";
        EXPECT_EQ(read.error(), Error(types::DmaError{*c.refused, carried})) << read.error().message();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk

// The certificate login and the realtime-token exchange.
//
// A login puts its state in place only once every step has passed (commit_login); until
// then a failure leaves the object as it was, an earlier user's login included.
#include "tavik/tavik_sdk/auth/auth.hpp"

#include <cstdio>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "json/reader.hpp"
#include "logging/log.hpp"
#include "logging/redact.hpp"
#include "tavik/models/record.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace auth {

// Any failure to read the reply as an AccountResponse becomes a bare LoginError and the reader's
// message is lost, so an OK reply missing fields reports only "Login Error".
Result<models::auth::AccountResponse> read_login_reply(const json::Document& reply) {
    auto read = models::deserialize<models::auth::AccountResponse>(reply);
    if (!read) return std::unexpected(types::SdkError(types::SdkError::Kind::LoginError));
    return read;
}

// Example: `auec` "請變更密碼" without `auea` gives "請變更密碼，"; the fullwidth comma stays even when
// nothing follows it.
std::optional<std::string> password_change_notice(const models::auth::PersonalInfo& personal) {
    if (!personal.auec) return std::nullopt;
    return *personal.auec + "，" + personal.auea.value_or("");
}

// Written by size, then flushed, so the line is on standard output when login returns.
void print_notice(std::string_view notice) {
    std::fwrite(notice.data(), 1, notice.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Uses a fixed eight-hour offset with no time-zone lookup and drops the fraction of a second.
// Traced: 1706716799 + 28800 = 1706745599 s; flooring to days gives day 19753, which is
// 2024-01-31, and the remaining 86399 s give 23:59:59. floor, unlike a truncating cast, keeps
// instants before the epoch on the right day.
std::string expiry_text(cert::Instant instant) {
    constexpr std::chrono::seconds kOffset{8 * 3600};
    const auto local = instant.whole_seconds() + kOffset;
    const auto days = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss time{local - days};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +08:00", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

}  // namespace auth

namespace {

using types::SdkError;

constexpr std::string_view kTokenPath = "/v1.0/tavik/auth/sdk-token";

// Keeps only the cause's message, under the LoginError2 kind.
Error login_error2(const Error& cause) { return SdkError(SdkError::Kind::LoginError2, cause.message()); }
Error realtime_error(std::string text) { return SdkError(SdkError::Kind::RealtimeError, std::move(text)); }

}  // namespace

// With no notice nothing happens. Otherwise the notice goes out as an event first and is then
// printed; the tests see it before the logged-in event.
void TavikSdk::announce_password_notice(const models::auth::PersonalInfo& personal, const char* target) {
    if (auto notice = auth::password_change_notice(personal)) {
        send_event(TransportEvent::notice(*notice), target, "ChangePass event send error");
        auth::print_notice(*notice);
    }
}

// The certificate is loaded before any frame is sent, so a wrong certificate password or path
// fails with nothing sent. The expiry and subject checks come only after the first step, so a bad
// certificate still costs one frame and still announces the first reply's password notice.
Result<std::vector<models::auth::Account>> TavikSdk::login(const std::string& personal_id,
                                                          const std::string& password, const std::string& cert_path,
                                                          const std::string& cert_pass) {
    using models::auth::AuthenticatePhase1;
    using models::auth::AuthenticatePhase2;
    auto turn = login_turn();
    if (!turn) return std::unexpected(std::move(turn.error()));
    SDK_LOG_INFO(kClientTarget, "[login] personal_id={}", personal_id);
    auto bundle = cert::CertBundle::load(cert_path, cert_pass);
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    const auto& cert = *bundle;

    auto first_reply = login_step(methods::kLoginFirstStep, AuthenticatePhase1::make(personal_id, password, version_),
                                  true, nullptr);
    if (!first_reply) return std::unexpected(std::move(first_reply.error()));
    auto first = auth::read_login_reply(std::move(*first_reply));
    if (!first) return std::unexpected(std::move(first.error()));
    announce_password_notice(first->personal, kAuthTarget);

    SDK_LOG_INFO(kClientTarget, "this account require 2fa");
    // A certificate that expires at this very instant counts as expired; the error carries the
    // time as expiry_text writes it.
    if (cert->not_after() <= cert::Instant::from(std::chrono::system_clock::now())) {
        return std::unexpected(types::CertError{types::CertError::Kind::CertExpiredError,
                                                auth::expiry_text(cert->not_after())});
    }
    if (!cert->subject_contains(personal_id)) {
        return std::unexpected(types::CertError{types::CertError::Kind::SubjectNotMatchError});
    }
    // The second step carries this signature over the personal ID together with the certificate's
    // serial in decimal.
    auto signature = cert->sign(personal_id);
    if (!signature) return std::unexpected(std::move(signature.error()));
    auto second_reply = login_step(
        methods::kLoginSecondStep,
        AuthenticatePhase2::make(personal_id, personal_id, std::move(*signature), cert->serial_decimal()), false,
        kAuthTarget);
    if (!second_reply) return std::unexpected(std::move(second_reply.error()));
    auto second = auth::read_login_reply(std::move(*second_reply));
    if (!second) return std::unexpected(std::move(second.error()));

    // An account list that was read but kept no account is NoTradeAccountError, not success.
    auto accounts = models::auth::Account::list_from_login_reply(*second);
    if (!accounts) return std::unexpected(std::move(accounts.error()));
    if (accounts->empty()) return std::unexpected(SdkError(SdkError::Kind::NoTradeAccountError));
    // Commits the personal record of the first reply, not the second, together with the
    // certificate-login clerk and the loaded certificate.
    commit_login({std::move(first->personal), std::string(models::auth::kCertificateClerk), cert}, kAuthTarget);
    return accounts;
}

// Takes the `auth` text from the exchange reply's XPSAUTHN object, posts it as {"payload": ...} to
// rest_base plus kTokenPath, and returns the `token` string of the JSON answer.
Result<std::string> TavikSdk::exchange_realtime_token(std::string_view rest_base) {
    SDK_LOG_INFO(kAuthTarget, "[login] exchange_realtime_token");
    auto reply = exchange(methods::kExchangeRealtimeToken.method, models::auth::AuthEncrypt{});
    // Exchange failures become LoginError2; failures of the REST post below become RealtimeError.
    if (!reply) return std::unexpected(login_error2(reply.error()));

    const auto at = reply->root().find("XPSAUTHN");
    // A missing XPSAUTHN, a missing `auth` and a non-string `auth` all end in the same error.
    const auto auth = at ? at->find("auth") : std::nullopt;
    if (!auth || !auth->is_string()) {
        return std::unexpected(login_error2(Error::text("the reply holds no authorisation text")));
    }
    json::Value body = json::Value::object();
    body["payload"] = std::string(auth->text());

    std::string url(rest_base);
    // Logged before the path is appended, so only the base appears in the log.
    SDK_LOG_INFO(kAuthTarget, "[realtime] url= {}", url);
    url += kTokenPath;
    auto posted = transport::post_json(url, json::write(body), options_.https);
    if (!posted) return std::unexpected(realtime_error(posted.error().message()));

    auto answer = json::parse(*posted);
    // An answer that is not JSON returns its parse error as it is, not as a RealtimeError.
    if (!answer) return std::unexpected(std::move(answer.error()));
    // A non-object answer is given end(), so it fails the same check as a missing token.
    const auto token = answer->is_object() ? answer->find("token") : answer->end();
    if (token == answer->end() || !token->is_string()) {
        return std::unexpected(realtime_error("the reply holds no token"));
    }
    // Only the redaction marker is logged, never the token.
    SDK_LOG_INFO(kAuthTarget, "realtime token = {}", logging::kRedacted);
    return token->get<std::string>();
}

}  // namespace sdk_core::tavik::tavik_sdk

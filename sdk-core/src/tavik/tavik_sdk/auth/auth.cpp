// The certificate login and the realtime-token exchange.
#include "tavik/tavik_sdk/auth/auth.hpp"

#include <cstdio>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "json/reader.hpp"
#include "logging/log.hpp"
#include "logging/redact.hpp"
#include "tavik/methods/method_table.hpp"
#include "tavik/models/auth/auth_encrypt.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace auth {

std::optional<std::string> password_change_notice(const models::auth::PersonalInfo& personal) {
    if (!personal.auec) return std::nullopt;
    return *personal.auec + "，" + personal.auea.value_or("");
}

void print_notice(std::string_view notice) {
    std::fwrite(notice.data(), 1, notice.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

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

Error login_error2(const Error& cause) { return SdkError(SdkError::Kind::LoginError2, cause.message()); }
Error realtime_error(std::string text) { return SdkError(SdkError::Kind::RealtimeError, std::move(text)); }

}  // namespace

Result<std::string> TavikSdk::exchange_realtime_token(std::string_view rest_base) {
    SDK_LOG_INFO(kAuthTarget, "[login] exchange_realtime_token");
    auto reply = with_connector(
        [](WsConnector& c) { return c.call_method(methods::kAth3rdAUTHN, models::auth::AuthEncrypt{}); });
    if (!reply) return std::unexpected(login_error2(reply.error()));

    const auto at = reply->find("XPSAUTHN");
    if (at == reply->end() || !at->is_object() || !at->contains("auth") || !(*at)["auth"].is_string()) {
        return std::unexpected(login_error2(Error::text("the reply holds no authorisation text")));
    }
    json::Value body = json::Value::object();
    body["payload"] = std::move((*at)["auth"]);

    std::string url(rest_base);
    SDK_LOG_INFO(kAuthTarget, "[realtime] url= {}", url);
    url += kTokenPath;
    auto posted = transport::post_json(url, json::write(body), options_.https);
    if (!posted) return std::unexpected(realtime_error(posted.error().message()));

    auto answer = json::parse(*posted);
    if (!answer) return std::unexpected(std::move(answer.error()));
    const auto token = answer->find("token");
    if (!answer->is_object() || token == answer->end() || !token->is_string()) {
        return std::unexpected(realtime_error("the reply holds no token"));
    }
    SDK_LOG_INFO(kAuthTarget, "realtime token = {}", logging::kRedacted);
    return token->get<std::string>();
}

}  // namespace sdk_core::tavik::tavik_sdk

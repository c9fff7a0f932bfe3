// The requests of the login-side calls: the two steps of the certificate login, the DMA
// login and the start of the realtime-token exchange. Each forms the whole request body.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavik/models/request_record.hpp"

namespace sdk_core::tavik::models::auth {

inline constexpr std::string_view kCertificateClerk = "32800";
inline constexpr std::string_view kDmaClerk = "32801";

// The client tag sent as `_clid`: "Vorla_Py_API," followed by the client version.
[[nodiscard]] inline std::string client_tag(std::string_view version) {
    std::string out = "Vorla_";
    out.append("Py").append("_API,").append(version);
    return out;
}

// First step of the certificate login: the password.
struct AuthenticatePhase1 {
    std::int32_t domn = 0;
    std::int32_t mode = 0;
    std::int32_t auca = 0;
    std::string personal_id{};
    std::int32_t auno = 0;
    std::string password{};
    std::string version{};  // the client tag
    std::string clerk{kCertificateClerk};
    std::int32_t is_json = 1;

    static AuthenticatePhase1 make(std::string personal_id, std::string password, std::string_view version) {
        AuthenticatePhase1 r;
        r.personal_id = std::move(personal_id);
        r.password = std::move(password);
        r.version = client_tag(version);
        return r;
    }

    static constexpr std::string_view record_name = "AuthenticatePhase1";
    static constexpr auto request_fields() {
        using namespace request;
        using A = AuthenticatePhase1;
        return std::array{field<&A::domn>("domn", "domn"),           field<&A::mode>("mode", "mode"),
                          field<&A::auca>("auca", "auca"),           field<&A::personal_id>("personal_id", "ptid"),
                          field<&A::auno>("auno", "auno"),           field<&A::password>("password", "auin"),
                          field<&A::version>("version", "_clid"),    field<&A::clerk>("clerk", "clerk"),
                          field<&A::is_json>("is_json", "_json")};
    }
};

// Second step of the certificate login: the personal id signed with the certificate's key.
struct AuthenticatePhase2 {
    std::int32_t domn = 0;
    std::int32_t mode = 0;
    std::int32_t auca = 100;
    std::string personal_id{};
    std::int32_t auno = 0;
    std::string plaintext{};  // the signed text: the personal id
    std::string signature{};  // Base64
    std::string clerk{kCertificateClerk};
    std::string serial{};  // the certificate's serial number in decimal
    std::int32_t is_json = 1;

    static AuthenticatePhase2 make(std::string personal_id, std::string plaintext, std::string signature,
                                   std::string serial) {
        AuthenticatePhase2 r;
        r.personal_id = std::move(personal_id);
        r.plaintext = std::move(plaintext);
        r.signature = std::move(signature);
        r.serial = std::move(serial);
        return r;
    }

    static constexpr std::string_view record_name = "AuthenticatePhase2";
    static constexpr auto request_fields() {
        using namespace request;
        using A = AuthenticatePhase2;
        return std::array{field<&A::domn>("domn", "domn"),
                          field<&A::mode>("mode", "mode"),
                          field<&A::auca>("auca", "auca"),
                          field<&A::personal_id>("personal_id", "ptid"),
                          field<&A::auno>("auno", "auno"),
                          field<&A::plaintext>("plaintext", "auin"),
                          field<&A::signature>("signature", "auth"),
                          field<&A::clerk>("clerk", "clerk"),
                          field<&A::serial>("serial", "ause"),
                          field<&A::is_json>("is_json", "_json")};
    }
};

// The login for direct market access.
struct DMAAuthenticate {
    std::string personal_id{};
    std::int32_t auno = 0;
    std::string auin{};  // the password
    std::string clerk{kDmaClerk};
    std::string version{};  // the client tag
    std::int32_t is_json = 1;

    static DMAAuthenticate make(std::string personal_id, std::string auin, std::string_view version) {
        DMAAuthenticate r;
        r.personal_id = std::move(personal_id);
        r.auin = std::move(auin);
        r.version = client_tag(version);
        return r;
    }

    static constexpr std::string_view record_name = "DMAAuthenticate";
    static constexpr auto request_fields() {
        using namespace request;
        using D = DMAAuthenticate;
        return std::array{field<&D::personal_id>("personal_id", "ptid"), field<&D::auno>("auno", "auno"),
                          field<&D::auin>("auin", "auin"),                field<&D::clerk>("clerk", "clerk"),
                          field<&D::version>("version", "_clid"),         field<&D::is_json>("is_json", "_json")};
    }
};

// The request that begins the exchange of the login for a realtime market-data token.
struct AuthEncrypt {
    std::string code = "VORLA";
    std::int32_t is_json = 1;

    static constexpr std::string_view record_name = "AuthEncrypt";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{field<&AuthEncrypt::code>("code", "auau"), field<&AuthEncrypt::is_json>("is_json", "_json")};
    }
};

}  // namespace sdk_core::tavik::models::auth

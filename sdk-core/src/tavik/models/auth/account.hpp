// The wire records of the login replies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::auth {

// The user's personal record.
struct PersonalInfo {
    std::string ptid;                  // the personal id
    std::optional<std::string> auec;   // first part of the password-change notice
    std::optional<std::string> auea;   // second part of that notice
    std::optional<std::string> lmor;   // DMA login takes the login IP from it
    std::int32_t ausq = 0;

    static constexpr std::string_view record_name = "PersonalInfo";
    static constexpr auto fields() {
        using namespace wire;
        using P = PersonalInfo;
        return std::array{required<&P::ptid>("ptid"), optional<&P::auec>("auec"), optional<&P::auea>("auea"),
                          optional<&P::lmor>("lmor"), defaulted<&P::ausq>("ausq")};
    }
};

// The body of every login reply.
struct AccountResponse {
    // The account list, kept whole: an object whose own `XPPPARTYS` holds the AccountInner array.
    std::optional<json::Value> parties;
    PersonalInfo personal;

    static constexpr std::string_view record_name = "AccountResponse";
    static constexpr auto fields() {
        using namespace wire;
        using A = AccountResponse;
        return std::array{optional<&A::parties>("XPPPARTYS"), required<&A::personal>("XPSAUTHN")};
    }
};

// One trading account of a login reply.
struct AccountInner {
    std::string comp;  // branch number, any JSON number kept as its shortest text
    std::string ptid;  // account number
    std::int32_t domn = 0;  // 1 stock, 2 futures/options
    std::int32_t mode = 0;
    std::optional<std::string> chmm_21;
    std::optional<std::string> chmm_30;
    std::optional<std::int32_t> chst_25;
    std::string name;

    static constexpr std::string_view record_name = "AccountInner";
    static constexpr auto fields() {
        using namespace wire;
        using A = AccountInner;
        return std::array{required<&A::comp, NumberText>("comp"), required<&A::ptid>("ptid"),
                          required<&A::domn>("domn"),             required<&A::mode>("mode"),
                          optional<&A::chmm_21>("chmm_21"),       optional<&A::chmm_30>("chmm_30"),
                          optional<&A::chst_25>("chst_25"),       required<&A::name>("name")};
    }
};

}  // namespace sdk_core::tavik::models::auth

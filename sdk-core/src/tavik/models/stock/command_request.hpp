// The envelope of every stock and account request: the account part, the common part, the
// operation's data record and `_json`, written as one flat object in that order (a key
// written later replaces an earlier one, so a data record's own `_oxtp` wins).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/constants.hpp"
#include "tavik/models/auth/trading_account.hpp"
#include "tavik/models/request_record.hpp"

namespace sdk_core::tavik::models::stock {

// The common part of stock and account requests. The SDK keeps one for stocks (domain "1")
// and one for futures/options (domain "2"); a login sets their clerk.
struct StockCommon {
    std::optional<constants::FunctionType> oxtp{};
    std::optional<std::string> clerk{};
    std::string domain{};
    std::string sub_domain = "0";
    std::optional<std::int32_t> async_flag{};  // 2 for an order that is not waited for

    static StockCommon stock() { return StockCommon{.domain = "1"}; }
    static StockCommon futopt() { return StockCommon{.domain = "2"}; }

    static constexpr std::string_view record_name = "StockCommon";
    static constexpr auto request_fields() {
        using namespace request;
        using S = StockCommon;
        return std::array{field<&S::oxtp>("oxtp", "_oxtp"), field<&S::clerk>("clerk", "clerk"),
                          field<&S::domain>("domain", "domn"), field<&S::sub_domain>("sub_domain", "sbdm"),
                          field<&S::async_flag>("async_flag", "_asyn")};
    }
};

template <RequestRecord Data>
struct Command {
    std::optional<auth::Account> account{};  // `comp` and `sett`
    std::optional<StockCommon> stock_common{};
    Data data;
    std::int32_t is_json = 1;

    static constexpr std::string_view record_name = "Command";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{part<&Command::account>("account"), part<&Command::stock_common>("stock_common"),
                          part<&Command::data>("data"), field<&Command::is_json>("is_json", "_json")};
    }
};

// Event recovery carries only the common part and `_json`.
struct RecoverEvent {
    static constexpr std::string_view record_name = "RecoverEvent";
    static constexpr auto request_fields() { return std::array<RequestField<RecoverEvent>, 0>{}; }
};

}  // namespace sdk_core::tavik::models::stock

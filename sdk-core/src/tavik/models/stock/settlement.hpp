// Settlement amounts per trade date: the wire records of the settlement reply and the public
// `Settlement` and `SettlementData` built from them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::stock::settlement {

// The reply body: `XBBOPACCS` kept whole; it holds `ptid`, `comp` and the list `XBBOPACCS`.
struct SettlementResponse {
    std::optional<json::Value> block;

    static constexpr std::string_view record_name = "SettlementResponse";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&SettlementResponse::block>("XBBOPACCS")};
    }
};

// The amounts of one settlement.
struct SettlementValue {
    std::string setd;  // settlement date
    std::optional<std::int64_t> cror1;     // buy value
    std::optional<std::int64_t> crtx10;    // buy fee
    std::optional<std::int64_t> cror1000;  // buy settlement, as a positive amount
    std::optional<std::int64_t> crtx20;    // buy tax
    std::optional<std::int64_t> dbor1;     // sell value
    std::optional<std::int64_t> crmx10;    // sell fee
    std::optional<std::int64_t> dbor1000;  // sell settlement
    std::optional<std::int64_t> crmx20;    // sell tax
    std::optional<std::string> curr;

    static constexpr std::string_view record_name = "SettlementValue";
    static constexpr auto fields() {
        using namespace wire;
        using V = SettlementValue;
        return std::array{required<&V::setd>("setd"),       optional<&V::cror1>("cror1"),
                          optional<&V::crtx10>("crtx10"),   optional<&V::cror1000>("cror1000"),
                          optional<&V::crtx20>("crtx20"),   optional<&V::dbor1>("dbor1"),
                          optional<&V::crmx10>("crmx10"),   optional<&V::dbor1000>("dbor1000"),
                          optional<&V::crmx20>("crmx20"),   optional<&V::curr>("curr")};
    }
};

// The one-key record around the list of amounts: the gateway puts the list under `XBBOPLDRS`
// inside an object that itself stands under `XBBOPLDRS`.
struct Wrapper {
    std::optional<std::vector<SettlementValue>> list;

    static constexpr std::string_view record_name = "Wrapper";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&Wrapper::list>("XBBOPLDRS")};
    }
};

struct Settlement;

// The settlement of one trade date. Amounts that cannot be read leave the list absent; only the
// date can fail the record.
struct SettlementHidden {
    std::string date;
    std::optional<std::vector<SettlementValue>> values;

    static constexpr std::string_view record_name = "SettlementHidden";
    static constexpr auto fields() {
        using namespace wire;
        using H = SettlementHidden;
        return std::array{required<&H::date>("date"), defaulted<&H::values, Lenient<&Wrapper::list>>("XBBOPLDRS")};
    }

    // Reads one record (its reading error unchanged) and converts it with Settlement::from_hidden.
    [[nodiscard]] static Result<Settlement> from_value(json::Node value);
};

// The settlement of one trade date as the Python layer shows it. Without amounts only the date
// is present; with them the four totals are always present, an absent amount counting as 0.
struct Settlement {
    std::string date;
    std::optional<std::string> settlement_date;
    std::optional<std::int64_t> buy_value;
    std::optional<std::int64_t> buy_fee;
    std::optional<std::int64_t> buy_settlement;  // negative: what the buys cost
    std::optional<std::int64_t> buy_tax;
    std::optional<std::int64_t> sell_value;
    std::optional<std::int64_t> sell_fee;
    std::optional<std::int64_t> sell_settlement;
    std::optional<std::int64_t> sell_tax;
    std::optional<std::int64_t> total_bs_value;           // buy value + sell value
    std::optional<std::int64_t> total_fee;                // buy fee + sell fee
    std::optional<std::int64_t> total_tax;                // buy tax + sell tax
    std::optional<std::int64_t> total_settlement_amount;  // sell settlement − buy settlement amount
    std::optional<std::string> currency;

    // From the first amounts of the list; a present but empty list is read as an absent one.
    // The arithmetic wraps around at 64 bits.
    [[nodiscard]] static Settlement from_hidden(SettlementHidden hidden);

    friend bool operator==(const Settlement&, const Settlement&) = default;
};

// The account of a settlement result.
struct AccountRes {
    std::string branch_no;
    std::string account;

    // AccountRes { branch_no: "6460", account: "0012345" }
    [[nodiscard]] std::string debug_text() const;

    friend bool operator==(const AccountRes&, const AccountRes&) = default;
};

struct SettlementData {
    AccountRes account;
    std::optional<std::vector<Settlement>> details;  // in reply order; always present when read

    // From the `XBBOPACCS` value of a settlement reply: "/ptid" the account (a text), "/comp" the
    // branch (an integer, as decimal text), "/XBBOPACCS" the list. No value, or any of the three
    // absent: EmptyTargetResponseError; one of another kind, or a day that cannot be read:
    // ResponseParseError.
    [[nodiscard]] static Result<SettlementData> from_reply(std::optional<json::Value> block);

    friend bool operator==(const SettlementData&, const SettlementData&) = default;
};

}  // namespace sdk_core::tavik::models::stock::settlement

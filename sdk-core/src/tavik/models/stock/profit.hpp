// Profit and loss of a stock account: the wire records of the unrealized and realized replies,
// the public records built from them, and the realized summary per stock, side and order type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/constants.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::stock::profit {

// The unrealized reply body: `XBBASLDRS` kept whole; its list lies at
// "/XBBASLDRS/0/XBBASSETS/XBBASSETS".
struct UnrealizedResponse {
    std::optional<json::Value> block;

    static constexpr std::string_view record_name = "UnrealizedResponse";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&UnrealizedResponse::block>("XBBASLDRS")};
    }
};

// One unrealized profit-and-loss record as the gateway sends it.
struct Unrealized {
    std::string date;
    std::string sett;  // account
    std::string comp;  // branch
    std::string symb;
    constants::BSAction losh = constants::BSAction::Buy;
    constants::OrderType astr = constants::OrderType::Stock;
    double aspr = 0;              // cost price
    std::int64_t asvs = 0;        // tradable quantity
    std::int64_t assh = 0;        // today's quantity
    std::int32_t jodo30060 = 0;   // unrealized profit
    std::int32_t joco30060 = 0;   // unrealized loss

    static constexpr std::string_view record_name = "Unrealized";
    static constexpr auto fields() {
        using namespace wire;
        using U = Unrealized;
        return std::array{required<&U::date>("date"), required<&U::sett>("sett"),
                          required<&U::comp, NumberText>("comp"), required<&U::symb>("symb"),
                          required<&U::losh>("losh"), required<&U::astr>("astr"),
                          required<&U::aspr>("aspr"), required<&U::asvs>("asvs"),
                          required<&U::assh>("assh"), required<&U::jodo30060>("jodo30060"),
                          required<&U::joco30060>("joco30060")};
    }
};

struct UnrealizedData {
    std::string date;
    std::string branch_no;
    std::string account;
    std::string stock_no;
    constants::BSAction buy_sell = constants::BSAction::Buy;
    constants::OrderType order_type = constants::OrderType::Stock;
    double cost_price = 0;
    std::int64_t tradable_qty = 0;
    std::int64_t today_qty = 0;
    std::int32_t unrealized_profit = 0;
    std::int32_t unrealized_loss = 0;

    [[nodiscard]] static UnrealizedData from_inner(Unrealized inner);

    // The records in the `XBBASLDRS` value of a reply, in reply order. No value, or no list at
    // the pointer: EmptyTargetResponseError; a record that cannot be read, or a value of another
    // shape: ResponseParseError.
    [[nodiscard]] static Result<std::vector<UnrealizedData>> list_from_reply(std::optional<json::Value> block);

    friend bool operator==(const UnrealizedData&, const UnrealizedData&) = default;
};

// The realized reply body: `XBBOPACCS` kept whole; its list lies at
// "/XBBOPACCS/0/XBBOPRNSS/XBBOPRNSS".
struct RealizedResponse {
    std::optional<json::Value> block;

    static constexpr std::string_view record_name = "RealizedResponse";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&RealizedResponse::block>("XBBOPACCS")};
    }
};

// The profit and loss of a realized record.
struct DetailInner {
    std::optional<std::int32_t> jodo10060;  // profit
    std::optional<std::int32_t> joco10060;  // loss

    static constexpr std::string_view record_name = "DetailInner";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&DetailInner::jodo10060>("jodo10060"),
                          optional<&DetailInner::joco10060>("joco10060")};
    }
};

// One realized profit-and-loss record as the gateway sends it.
struct RealizedInner {
    std::string date;
    std::string comp;  // branch
    std::string sett;  // account
    std::string symb;
    constants::BSAction losh = constants::BSAction::Buy;
    std::int32_t opsh = 0;  // filled quantity
    double oppr = 0;        // filled price
    constants::OrderType astr = constants::OrderType::Stock;
    std::vector<DetailInner> details;  // only the first is used

    static constexpr std::string_view record_name = "RealizedInner";
    static constexpr auto fields() {
        using namespace wire;
        using R = RealizedInner;
        return std::array{required<&R::date>("date"), required<&R::comp, NumberText>("comp"),
                          required<&R::sett>("sett"), required<&R::symb>("symb"),
                          required<&R::losh>("losh"), required<&R::opsh>("opsh"),
                          required<&R::oppr>("oppr"), required<&R::astr>("astr"),
                          required<&R::details>("XBBOPAST")};
    }
};

struct Realized {
    std::string date;
    std::string branch_no;
    std::string account;
    std::string stock_no;
    constants::BSAction buy_sell = constants::BSAction::Buy;
    std::int32_t filled_qty = 0;
    double filled_price = 0;
    constants::OrderType order_type = constants::OrderType::Stock;
    std::int32_t realized_profit = 0;  // 0 when the first detail has none, or there is no detail
    std::int32_t realized_loss = 0;

    [[nodiscard]] static Realized from_inner(RealizedInner inner);

    // The records in the `XBBOPACCS` value of a reply, in reply order; errors as
    // UnrealizedData::list_from_reply.
    [[nodiscard]] static Result<std::vector<Realized>> list_from_reply(std::optional<json::Value> block);

    friend bool operator==(const Realized&, const Realized&) = default;
};

// The realized records of a period summed per stock, side and order type.
struct RealizedSummary {
    std::string start_date;
    std::string end_date;
    std::string branch_no;  // of the group's first record
    std::string account;    // of the group's first record
    std::string stock_no;
    constants::BSAction buy_sell = constants::BSAction::Buy;
    constants::OrderType order_type = constants::OrderType::Stock;
    std::int32_t filled_qty = 0;                 // sum, wrapping at 32 bits
    double filled_avg_price = 0;                 // sum of quantity × price over the summed quantity; 0 for none
    std::int64_t realized_profit_and_loss = 0;   // sum of profit − loss, wrapping at 64 bits

    // The `XBBOPACCS` value of a realized reply read as Realized::list_from_reply does (with its
    // errors), then summed per group; each summary carries the two dates given. The groups come
    // in the order of their first record, an order callers must not rely on.
    [[nodiscard]] static Result<std::vector<RealizedSummary>> list_from_reply(std::optional<json::Value> block,
                                                                              std::string start_date,
                                                                              std::string end_date);

    friend bool operator==(const RealizedSummary&, const RealizedSummary&) = default;
};

}  // namespace sdk_core::tavik::models::stock::profit

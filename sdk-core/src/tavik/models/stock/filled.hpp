// Stock fills: one fill as the gateway reports it (also the public record users see), and the
// envelope of the fill-history reply.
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

namespace sdk_core::tavik::models::stock::filled {

// One fill: a fill notice body, or an element of the fill-history list.
struct FilledData {
    std::string date;
    std::string branch_no;
    std::string account;
    std::string order_no;
    std::string stock_no;
    constants::BSAction buy_sell = constants::BSAction::UnDefined;
    constants::OrderType order_type = constants::OrderType::UnDefined;
    std::optional<std::string> seq_no;
    std::string filled_no;
    double filled_avg_price = 0;
    std::int32_t filled_qty = 0;
    double filled_price = 0;
    std::string filled_time;
    std::optional<std::string> user_def;

    static constexpr std::string_view record_name = "FilledData";
    static constexpr auto fields() {
        using namespace wire;
        using F = FilledData;
        return std::array{required<&F::date>("date"),
                          required<&F::branch_no, NumberText>("comp"),
                          required<&F::account>("sett"),
                          required<&F::order_no>("comm"),
                          required<&F::stock_no>("symb"),
                          required<&F::buy_sell>("losh"),
                          required<&F::order_type>("txtr"),
                          optional<&F::seq_no>("txse"),
                          required<&F::filled_no>("fxse"),
                          required<&F::filled_avg_price>("agpr"),
                          required<&F::filled_qty>("agsh"),
                          required<&F::filled_price>("fxpr"),
                          required<&F::filled_time>("fxtm"),
                          optional<&F::user_def>("clor")};
    }

    // The fills of a fill-history reply body: the array at "/XBFTXFILS" inside its `XBFTXFILS`.
    // `XBFTXFILS` absent or null, or no list inside it: EmptyTargetResponseError. A body, an
    // `XBFTXFILS` value, a list or a fill that is there but cannot be read: ResponseParseError.
    [[nodiscard]] static Result<std::vector<FilledData>> list_from_reply(const json::Document& body);

    friend bool operator==(const FilledData&, const FilledData&) = default;
};

// The body of the fill-history reply; `XBFTXFILS` holds the fills under its own `XBFTXFILS`.
struct FilledResponse {
    std::optional<json::Node> xbftxfils;  // a view into the reply

    static constexpr std::string_view record_name = "FilledResponse";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&FilledResponse::xbftxfils>("XBFTXFILS")};
    }
};

}  // namespace sdk_core::tavik::models::stock::filled

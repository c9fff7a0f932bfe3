// One futures/options fill, the body of a futures/options fill notice. The wire record is also the
// public record: each field bears its public name and is read from its own wire key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/constants.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::futopt {

// One fill, read either from a JSON object through the keys in fields() or, as the tests show,
// from an array laid out in the same key order. Both forms fill the same fields.
struct FutOptFilledData {
    std::string date;
    std::string branch_no;  // `comp`, any JSON number as its shortest text
    std::string account;
    std::string order_no;
    std::string symbol;
    constants::BSAction buy_sell{};
    constants::FutOptOrderType order_type{};
    std::optional<std::string> seq_no;
    std::optional<std::string> user_def;
    std::string filled_no;
    double filled_avg_price = 0.0;
    // Read as an i32, so a floating value such as 1.0 is a reading error rather than being
    // truncated.
    std::int32_t filled_lot = 0;
    double filled_price = 0.0;
    std::string filled_time;
    std::optional<std::string> expiry_date;  // an integer kept as text
    // A `stpr` of 175000 on the wire reads as 17500.0.
    std::optional<double> strike_price;      // sent in tenths
    std::optional<constants::CallPut> call_put;
    std::optional<std::string> symbol_leg2;
    std::optional<std::string> expiry_date_leg2;
    std::optional<double> strike_price_leg2;
    std::optional<constants::CallPut> call_put_leg2;
    std::optional<constants::BSAction> buy_sell_leg2;

    // This name appears in reading errors, for example "expected struct FutOptFilledData with 22
    // elements".
    static constexpr std::string_view record_name = "FutOptFilledData";
    static constexpr auto fields() {
        using namespace wire;
        using F = FutOptFilledData;
        using constants::BSAction;
        using constants::CallPut;
        // In array form, elements are taken in this order. The tests read an 18-element array,
        // whose missing tail is all defaulted entries, but reject 17 elements, which would leave
        // out `sesy`.
        return std::array{
            required<&F::date>("date"),
            required<&F::branch_no, NumberText>("comp"),
            required<&F::account>("sett"),
            required<&F::order_no>("comm"),
            required<&F::symbol>("symb"),
            required<&F::buy_sell>("losh"),
            required<&F::order_type>("txtr"),
            optional<&F::seq_no>("txse"),
            optional<&F::user_def>("clor"),
            required<&F::filled_no>("fxse"),
            required<&F::filled_avg_price>("agpr"),
            required<&F::filled_lot>("agsh"),
            required<&F::filled_price>("fxpr"),
            required<&F::filled_time>("fxtm"),
            defaulted<&F::expiry_date, IntegerText>("exdt"),
            defaulted<&F::strike_price, Tenths>("stpr"),
            defaulted<&F::call_put, OptCode<CallPut>>("capu"),
            optional<&F::symbol_leg2>("sesy"),
            defaulted<&F::expiry_date_leg2, IntegerText>("seed"),
            defaulted<&F::strike_price_leg2, Tenths>("sesp"),
            defaulted<&F::call_put_leg2, OptCode<CallPut>>("secp"),
            defaulted<&F::buy_sell_leg2, OptCode<BSAction>>("sels"),
        };
    }
    // Field-by-field equality, which the tests rely on to compare whole records.
    friend bool operator==(const FutOptFilledData&, const FutOptFilledData&) = default;
};

}  // namespace sdk_core::tavik::models::futopt

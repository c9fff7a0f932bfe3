// The bank balance: the record of the bank-balance reply, which is also the public record.
// (The bank-balance request record is not this one.)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::stock::balance {

struct BankRemain {
    std::string branch_no;  // `comp`, any JSON number kept as its shortest text
    std::string account;    // `sett`
    std::string currency;   // `curr`
    std::int64_t balance = 0;            // `dbor`
    std::int64_t available_balance = 0;  // `dbpr`

    static constexpr std::string_view record_name = "BankRemain";
    static constexpr auto fields() {
        using namespace wire;
        using B = BankRemain;
        return std::array{required<&B::branch_no, NumberText>("comp"), required<&B::account>("sett"),
                          required<&B::currency>("curr"), required<&B::balance>("dbor"),
                          required<&B::available_balance>("dbpr")};
    }

    // The first "TWD" record of the list at "/XBBASLDRS/XBBASLDRS/0/XBBASLDRS/XBBASLDRS" of a
    // reply body; records of other currencies are passed over. No list, or no "TWD" record in it:
    // EmptyTargetResponseError; a "TWD" record that cannot be read, or a body of another shape:
    // OtherError with the reading error's text.
    [[nodiscard]] static Result<BankRemain> from_reply(const json::Document& body);

    friend bool operator==(const BankRemain&, const BankRemain&) = default;
};

}  // namespace sdk_core::tavik::models::stock::balance

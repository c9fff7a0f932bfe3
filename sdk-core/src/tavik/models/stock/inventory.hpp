// The positions of a stock account: the wire records of the inventory reply and the public
// `Inventory` built from each of them. (The inventory request record is not this one.)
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

namespace sdk_core::tavik::models::stock::inventory {

// The reply body: `XBFTXACC` kept whole; its list lies at "/XBBACCFSS/XBBACCFSS".
struct InventoryResponse {
    std::optional<json::Value> block;

    static constexpr std::string_view record_name = "InventoryResponse";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&InventoryResponse::block>("XBFTXACC")};
    }
};

// The nine quantities of a position. The gateway sends them twice under different keys, once
// for board lots and once for odd lots; `Keys` names the part and its keys in field order.
template <class Keys>
struct Lots {
    std::int32_t lastday_qty = 0;
    std::int32_t buy_qty = 0;
    std::int32_t buy_filled_qty = 0;
    std::int32_t buy_value = 0;
    std::int32_t today_qty = 0;
    std::int32_t tradable_qty = 0;
    std::int32_t sell_qty = 0;
    std::int32_t sell_filled_qty = 0;
    std::int32_t sell_value = 0;

    static constexpr std::string_view record_name = Keys::record_name;
    static constexpr auto fields() {
        using namespace wire;
        constexpr auto& k = Keys::keys;
        return std::array{required<&Lots::lastday_qty>(k[0]),  required<&Lots::buy_qty>(k[1]),
                          required<&Lots::buy_filled_qty>(k[2]), required<&Lots::buy_value>(k[3]),
                          required<&Lots::today_qty>(k[4]),    required<&Lots::tradable_qty>(k[5]),
                          required<&Lots::sell_qty>(k[6]),     required<&Lots::sell_filled_qty>(k[7]),
                          required<&Lots::sell_value>(k[8])};
    }

    friend bool operator==(const Lots&, const Lots&) = default;
};

struct BoardLotKeys {
    static constexpr std::string_view record_name = "InventoryStock";
    static constexpr std::array<std::string_view, 9> keys{"fsda", "fsdo", "fsdr", "fsdm", "fsdz",
                                                          "fsca", "fsco", "fscr", "fscm"};
};
struct OddLotKeys {
    static constexpr std::string_view record_name = "InventoryOdd";
    static constexpr std::array<std::string_view, 9> keys{"fsde", "fsdb", "fsdv", "fsdn", "fsdw",
                                                          "fsce", "fscb", "fscv", "fscn"};
};

// The board-lot quantities, a flattened part of InventoryInner.
using InventoryStock = Lots<BoardLotKeys>;
// The odd-lot quantities: a flattened part of InventoryInner, and the public `Inventory.odd`.
using InventoryOdd = Lots<OddLotKeys>;

// One position of the reply; read from an object only.
struct InventoryInner {
    std::string date;
    std::string ptid;  // account
    std::string comp;  // branch, any JSON number kept as its shortest text
    std::string symb;
    constants::OrderType fsno = constants::OrderType::Stock;
    InventoryStock stock;
    InventoryOdd odd;

    static constexpr std::string_view record_name = "InventoryInner";
    static constexpr auto fields() {
        using namespace wire;
        using I = InventoryInner;
        return std::array{required<&I::date>("date"), required<&I::ptid>("ptid"),
                          required<&I::comp, NumberText>("comp"), required<&I::symb>("symb"),
                          required<&I::fsno>("fsno"), flattened<&I::stock>(), flattened<&I::odd>()};
    }
};

// One position as the Python layer shows it.
struct Inventory {
    std::string date;
    std::string account;
    std::string branch_no;
    std::string stock_no;
    constants::OrderType order_type = constants::OrderType::Stock;
    std::int32_t lastday_qty = 0;
    std::int32_t buy_qty = 0;
    std::int32_t buy_filled_qty = 0;
    std::int32_t buy_value = 0;
    std::int32_t today_qty = 0;
    std::int32_t tradable_qty = 0;
    std::int32_t sell_qty = 0;
    std::int32_t sell_filled_qty = 0;
    std::int32_t sell_value = 0;
    InventoryOdd odd;  // all 0 unless the order type is Stock

    [[nodiscard]] static Inventory from_inner(InventoryInner inner);

    // The positions in the `XBFTXACC` value of a reply, in reply order. No value, or no list at
    // "/XBBACCFSS/XBBACCFSS" inside it: EmptyTargetResponseError (the query makes that an empty
    // list). A position that cannot be read, or a value of another shape: ResponseParseError.
    [[nodiscard]] static Result<std::vector<Inventory>> list_from_reply(std::optional<json::Value> block);

    friend bool operator==(const Inventory&, const Inventory&) = default;
};

}  // namespace sdk_core::tavik::models::stock::inventory

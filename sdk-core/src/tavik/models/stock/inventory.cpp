/*
 * Turns the inventory reply into public positions. list_from_reply finds the list at
 * "/XBBACCFSS/XBBACCFSS" inside the kept `XBFTXACC` value and reads each element as an
 * InventoryInner. It then converts each one with from_inner, which renames the wire fields and
 * lays the board-lot quantities directly on the position.
 */
#include "tavik/models/stock/inventory.hpp"

#include <utility>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::inventory {

// Takes the record by value so its strings can be moved out. `s` refers into `inner.stock`, which
// none of the moves touch, so its quantities stay valid while they are copied.
Inventory Inventory::from_inner(InventoryInner inner) {
    const auto& s = inner.stock;
    return Inventory{
        .date = std::move(inner.date),
        .account = std::move(inner.ptid),
        .branch_no = std::move(inner.comp),
        .stock_no = std::move(inner.symb),
        .order_type = inner.fsno,
        .lastday_qty = s.lastday_qty,
        .buy_qty = s.buy_qty,
        .buy_filled_qty = s.buy_filled_qty,
        .buy_value = s.buy_value,
        .today_qty = s.today_qty,
        .tradable_qty = s.tradable_qty,
        .sell_qty = s.sell_qty,
        .sell_filled_qty = s.sell_filled_qty,
        .sell_value = s.sell_value,
        // Odd lots are held only by plain stock positions.
        .odd = inner.fsno == constants::OrderType::Stock ? inner.odd : InventoryOdd{},
    };
}

Result<std::vector<Inventory>> Inventory::list_from_reply(std::optional<json::Value> block) {
    return read_elements_at(as_document(block), "/XBBACCFSS/XBBACCFSS", types::SdkError::Kind::ResponseParseError,
                            &read_converted<InventoryInner, &Inventory::from_inner>);
}

}  // namespace sdk_core::tavik::models::stock::inventory

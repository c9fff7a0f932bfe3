#include "stock/stock.hpp"

#include <chrono>
#include <string_view>
#include <type_traits>
#include <utility>

#include "class_frame/errors.hpp"
#include "py_model/filled.hpp"
#include "py_model/result.hpp"
#include "py_model/settlement.hpp"
#include "tavik/tavik_sdk/stock/order.hpp"
#include "tavik/tavik_sdk/stock/order_reply.hpp"

namespace tavik_oxa::stock {

namespace {

namespace cf = class_frame;
namespace core = sdk_core::tavik::tavik_sdk::stock;
using py_model::result_into_py;
using sdk_core::Result;
using Decl = StockDecl;
using OrderResult = Decl::OrderResult;

// One order operation: `send` runs under the SDK lock and hands back the sent request with its
// pending reply; the wait for the reply holds neither that lock nor the interpreter lock, and
// `read` takes the result out of the accepted reply. Neither touches a Python object.
template <class Send, class Read>
cf::Ref order_operation(const Stock& self, std::string_view operation, Send send, Read read) {
    using Outcome = std::invoke_result_t<Read, sdk_core::json::Value&&>;
    Outcome outcome = [&]() -> Outcome {
        lib::InterpreterUnlocked unlocked;
        const auto started = std::chrono::steady_clock::now();
        auto sent = self.sdk->call_released(send);
        if (!sent) return std::unexpected(std::move(sent.error()));
        auto reply = core::await_order_reply(std::move(sent->second), operation, started);
        if (!reply) return std::unexpected(std::move(reply.error()));
        return read(std::move(*reply));
    }();
    return result_into_py(std::move(outcome));
}

Result<OrderResult> read_order(sdk_core::json::Value&& body) { return OrderResult::from_reply(std::move(body)); }
Result<std::vector<OrderResult>> read_orders(sdk_core::json::Value&& body) {
    return OrderResult::list_from_reply(std::move(body));
}

// One query under the SDK lock, the interpreter lock released while it waits.
template <class Query>
cf::Ref query(const Stock& self, Query&& run) {
    return result_into_py(self.sdk->call(std::forward<Query>(run)));
}

}  // namespace

cf::Ref Decl::PlaceOrder::call(const Record& self, Account account, Order order, std::optional<bool> unblock) {
    return order_operation(self, name, [&](TavikSdk& sdk) {
        return sdk.place_order(std::move(account), core::to_order_record(std::move(order)), unblock.value_or(false));
    }, read_order);
}

cf::Ref Decl::CancelOrder::call(const Record& self, Account account, OrderResult order, std::optional<bool> unblock) {
    return order_operation(self, name, [&](TavikSdk& sdk) {
        return sdk.cancel_order(std::move(account), order, unblock.value_or(false));
    }, read_order);
}

cf::Ref Decl::ModifyPriceOrder::call(const Record& self, Account account, ModifyPrice change,
                                     std::optional<bool> unblock) {
    return order_operation(self, name, [&](TavikSdk& sdk) {
        return sdk.modify_price(std::move(account), change, unblock.value_or(false));
    }, read_order);
}

cf::Ref Decl::ModifyQuantityOrder::call(const Record& self, Account account, ModifyQuantity change,
                                        std::optional<bool> unblock) {
    return order_operation(self, name, [&](TavikSdk& sdk) {
        return sdk.modify_quantity(std::move(account), change, unblock.value_or(false));
    }, read_order);
}

cf::Ref Decl::BatchPlaceOrder::call(const Record& self, Account account, std::vector<Order> orders) {
    return order_operation(self, name, [&](TavikSdk& sdk) {
        std::vector<sdk_core::tavik::models::stock::Order> records;
        records.reserve(orders.size());
        for (auto& order : orders) records.push_back(core::to_order_record(std::move(order)));
        return sdk.batch_place_order(std::move(account), std::move(records));
    }, read_orders);
}

cf::Ref Decl::BatchModifyQuantity::call(const Record& self, Account account, std::vector<ModifyQuantity> changes) {
    return order_operation(self, name, [&](TavikSdk& sdk) {
        return sdk.batch_modify_quantity(std::move(account), std::move(changes));
    }, read_orders);
}

cf::Ref Decl::BatchModifyPrice::call(const Record& self, Account account, std::vector<ModifyPrice> changes) {
    return order_operation(self, name, [&](TavikSdk& sdk) {
        return sdk.batch_modify_price(std::move(account), std::move(changes));
    }, read_orders);
}

cf::Ref Decl::BatchCancelOrder::call(const Record& self, Account account, std::vector<OrderResult> orders) {
    return order_operation(self, name, [&](TavikSdk& sdk) {
        return sdk.batch_cancel_order(std::move(account), std::move(orders));
    }, read_orders);
}

cf::Ref Decl::GetOrderResults::call(const Record& self, Account account) {
    return query(self, [&](TavikSdk& sdk) { return sdk.get_order_results(std::move(account)); });
}

cf::Ref Decl::GetOrderResultsDetail::call(const Record& self, Account account) {
    return query(self, [&](TavikSdk& sdk) { return sdk.get_order_results_detail(std::move(account)); });
}

cf::Ref Decl::OrderHistory::call(const Record& self, Account account, std::string start_date,
                                 std::optional<std::string> end_date) {
    return query(self, [&](TavikSdk& sdk) {
        return sdk.order_history(std::move(account), std::move(start_date), std::move(end_date));
    });
}

cf::Ref Decl::FilledHistory::call(const Record& self, Account account, std::optional<std::string> start_date,
                                  std::optional<std::string> end_date) {
    return query(self, [&](TavikSdk& sdk) {
        return sdk.filled_history(std::move(account), std::move(start_date), std::move(end_date));
    });
}

cf::Ref Decl::BatchOrderLists::call(const Record& self, Account account) {
    return query(self, [&](TavikSdk& sdk) { return sdk.batch_order_lists(std::move(account)); });
}

cf::Ref Decl::BatchOrderDetail::call(const Record& self, Account account, BatchResult batch) {
    return query(self, [&](TavikSdk& sdk) { return sdk.batch_order_detail(std::move(account), std::move(batch)); });
}

cf::Ref Decl::MarginQuota::call(const Record& self, Account account, std::string symbol) {
    return query(self, [&](TavikSdk& sdk) { return sdk.margin_quota(std::move(account), std::move(symbol)); });
}

cf::Ref Decl::DaytradeAndStockInfo::call(const Record& self, Account account, std::string symbol) {
    return query(self,
                 [&](TavikSdk& sdk) { return sdk.daytrade_and_stock_info(std::move(account), std::move(symbol)); });
}

cf::Ref Decl::MakeModifyPriceObj::call(const Record&, OrderResult order, std::optional<std::string> price,
                                       std::optional<PriceType> price_type) {
    auto change = core::make_modify_price_record(order, std::move(price), price_type);
    if (!change) cf::raise(PyExc_ValueError, change.error().message());
    return py_model::ModifyPriceClass::into_py(std::move(*change));
}

cf::Ref Decl::MakeModifyQuantityObj::call(const Record&, OrderResult order, std::int64_t quantity) {
    auto change = core::make_modify_quantity_record(order, quantity);
    if (!change) cf::raise(PyExc_ValueError, change.error().message());
    return py_model::ModifyQuantityClass::into_py(std::move(*change));
}

}  // namespace tavik_oxa::stock

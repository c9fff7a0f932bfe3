#include "stock/stock.hpp"

#include <chrono>
#include <string_view>
#include <type_traits>
#include <utility>

#include "class_frame/errors.hpp"
#include "py_model/result.hpp"
#include "tavik/tavik_sdk/stock/batch.hpp"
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

// One order operation: `send` hands back the sent request with its pending reply; the wait for
// the reply holds no lock of ours nor the interpreter lock, and `read` takes the result out of
// the accepted reply. Neither touches a Python object. A signal handler that raises meanwhile
// ends the wait: the order's reply, if it comes, is dropped and the exception raised.
template <class Send, class Read>
cf::Ref order_operation(const Stock& self, const char* operation, Send send, Read read) {
    using Outcome = std::invoke_result_t<Read, sdk_core::json::Document&&>;
    lib::Interruption interruption(operation);
    Outcome outcome = [&]() -> Outcome {
        lib::InterpreterUnlocked unlocked;
        const auto started = std::chrono::steady_clock::now();
        auto sent = self.sdk->call_released(send);
        if (!sent) return std::unexpected(std::move(sent.error()));
        auto reply = core::await_order_reply(std::move(sent->second), operation, started);
        if (!reply) return std::unexpected(std::move(reply.error()));
        return read(std::move(*reply));
    }();
    interruption.raise_if_interrupted();
    return result_into_py(std::move(outcome));
}

Result<OrderResult> read_order(sdk_core::json::Document&& body) { return OrderResult::from_reply(body); }
// A batch reply without an order list is judged by its status: a refusal shows the gateway's cause.
Result<std::vector<OrderResult>> read_orders(sdk_core::json::Document&& body) {
    auto checked = core::check_batch_reply(std::move(body));
    if (!checked) return std::unexpected(std::move(checked.error()));
    return OrderResult::list_from_reply(*checked);
}

// A batch operation: `send` gets the converted entries; a list too long to convert is refused
// by the SDK object with the same checks, in the same order, as a converted one.
template <class T, class Send>
cf::Ref batch_operation(const Stock& self, const char* operation, Decl::Account& account, Decl::Batch<T>& entries,
                        Send send) {
    return order_operation(self, operation, [&](TavikSdk& sdk) -> std::invoke_result_t<Send, TavikSdk&> {
        if (auto fits = sdk.check_batch_size(account, entries.length); !fits) {
            return std::unexpected(std::move(fits.error()));
        }
        return send(sdk);
    }, read_orders);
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

cf::Ref Decl::BatchPlaceOrder::call(const Record& self, Account account, Batch<Order> orders) {
    return batch_operation(self, name, account, orders, [&](TavikSdk& sdk) {
        std::vector<sdk_core::tavik::models::stock::Order> records;
        records.reserve(orders.items.size());
        for (auto& order : orders.items) records.push_back(core::to_order_record(std::move(order)));
        return sdk.batch_place_order(std::move(account), std::move(records));
    });
}

cf::Ref Decl::BatchModifyQuantity::call(const Record& self, Account account, Batch<ModifyQuantity> changes) {
    return batch_operation(self, name, account, changes, [&](TavikSdk& sdk) {
        return sdk.batch_modify_quantity(std::move(account), std::move(changes.items));
    });
}

cf::Ref Decl::BatchModifyPrice::call(const Record& self, Account account, Batch<ModifyPrice> changes) {
    return batch_operation(self, name, account, changes, [&](TavikSdk& sdk) {
        return sdk.batch_modify_price(std::move(account), std::move(changes.items));
    });
}

cf::Ref Decl::BatchCancelOrder::call(const Record& self, Account account, Batch<OrderResult> orders) {
    return batch_operation(self, name, account, orders, [&](TavikSdk& sdk) {
        return sdk.batch_cancel_order(std::move(account), std::move(orders.items));
    });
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

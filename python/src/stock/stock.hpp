// Stock: the order operations, order and fill queries and change-object builders on the SDK object
// of the CoreSDK it came from. Programs get one from `CoreSDK.stock`; it holds one more shared
// handle to the same locked SDK object, which lives on while any Stock does.
//
// Every method releases the interpreter lock while it talks to the gateway and waits holding no
// lock of ours, so other threads trade, query and receive their callbacks meanwhile, the order's
// own notices included; an order never waits behind a query.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "class_frame/class.hpp"
#include "lib/locked.hpp"
#include "lib/sdk_query.hpp"
#include "py_model/account.hpp"
#include "py_model/enums.hpp"
#include "py_model/filled.hpp"
#include "py_model/modify.hpp"
#include "py_model/order.hpp"
#include "py_model/order_result.hpp"
#include "py_model/settlement.hpp"
#include "stock/docs.hpp"
#include "tavik/tavik_sdk/stock/order.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace tavik_oxa::stock {

using sdk_core::tavik::tavik_sdk::TavikSdk;

// Stock is the Record that each method receives as self. Its only field is the shared handle
// through which order_operation in stock.cpp sends requests, using sdk->call_released, while the
// interpreter lock is released.
struct Stock {
    lib::Shared<TavikSdk> sdk;
};

// StockDecl describes the class to class_frame::Class. Each nested struct is one Python method,
// giving its name, docstring and keyword names, plus either a static call defined in stock.cpp or,
// for queries, an SDK member pointer that Query<> wraps. The methods list at the end names every
// one of them.
struct StockDecl {
    using Record = Stock;
    using Account = sdk_core::tavik::models::auth::Account;
    using Order = py_model::Order;
    using OrderResult = sdk_core::tavik::models::stock::order_result::OrderResult;
    using BatchResult = sdk_core::tavik::models::stock::batch::BatchResult;
    using ModifyPrice = sdk_core::tavik::models::stock::ModifyPrice;
    using ModifyQuantity = sdk_core::tavik::models::stock::ModifyQuantity;
    using PriceType = sdk_core::tavik::constants::PriceType;
    using Ref = class_frame::Ref;

    // These describe the Python class itself; each nested struct carries its own name and
    // docstring for its method.
    static constexpr const char* name = "Stock";
    static constexpr const char* docstring = docs::stock_class;

    // Single orders; `unblock` asks the gateway for its asynchronous mode.
    struct PlaceOrder {
        static constexpr const char* name = "place_order";
        static constexpr const char* docstring = docs::place_order;
        // Keyword names follow call's arguments after self, so the Order argument is spelled
        // py_order.
        static constexpr std::array parameters{"account", "py_order", "unblock"};
        // Only account and py_order must be given; unblock arrives as a std::optional, which
        // stock.cpp turns into false when it is empty.
        static constexpr std::size_t required = 2;
        // Converts the order with to_order_record and sends it through order_operation, which
        // waits for the gateway's reply outside the interpreter lock. OrderResult::from_reply then
        // reads one OrderResult from the reply. A failure at any step goes to result_into_py in
        // place of a result.
        static Ref call(const Record& self, Account account, Order order, std::optional<bool> unblock);
    };
    struct CancelOrder {
        static constexpr const char* name = "cancel_order";
        static constexpr const char* docstring = docs::cancel_order;
        // The keyword order_res takes an OrderResult from an earlier reply, which cancel_order
        // hands to the SDK unconverted.
        static constexpr std::array parameters{"account", "order_res", "unblock"};
        static constexpr std::size_t required = 2;
        static Ref call(const Record& self, Account account, OrderResult order, std::optional<bool> unblock);
    };
    struct ModifyPriceOrder {
        static constexpr const char* name = "modify_price";
        static constexpr const char* docstring = docs::modify_price;
        // The keyword is order_res here too, yet it takes a ModifyPrice change such as
        // make_modify_price_obj builds, not an OrderResult.
        static constexpr std::array parameters{"account", "order_res", "unblock"};
        static constexpr std::size_t required = 2;
        static Ref call(const Record& self, Account account, ModifyPrice change, std::optional<bool> unblock);
    };
    struct ModifyQuantityOrder {
        static constexpr const char* name = "modify_quantity";
        static constexpr const char* docstring = docs::modify_quantity;
        // Same keyword, taking a ModifyQuantity change such as make_modify_quantity_obj builds.
        static constexpr std::array parameters{"account", "order_res", "unblock"};
        static constexpr std::size_t required = 2;
        static Ref call(const Record& self, Account account, ModifyQuantity change, std::optional<bool> unblock);
    };

    // Batches: one request for up to 100 entries; a longer list is refused unconverted.
    template <class T>
    using Batch = class_frame::BoundedList<T, sdk_core::tavik::tavik_sdk::stock::kMaxBatchEntries>;
    // batch_operation first calls the SDK's check_batch_size with the list's length, so an
    // over-long list meets the same checks as one that fits. Only then are the orders converted
    // one by one into SDK records. The reply passes check_batch_reply before list_from_reply
    // yields one OrderResult per entry.
    struct BatchPlaceOrder {
        static constexpr const char* name = "batch_place_order";
        static constexpr const char* docstring = docs::batch_place_order;
        static constexpr std::array parameters{"account", "orders"};
        static Ref call(const Record& self, Account account, Batch<Order> orders);
    };
    // The keyword is orders although the entries are ModifyQuantity changes; they go to the SDK as
    // they are, with no conversion step.
    struct BatchModifyQuantity {
        static constexpr const char* name = "batch_modify_quantity";
        static constexpr const char* docstring = docs::batch_modify_quantity;
        static constexpr std::array parameters{"account", "orders"};
        static Ref call(const Record& self, Account account, Batch<ModifyQuantity> changes);
    };
    struct BatchModifyPrice {
        static constexpr const char* name = "batch_modify_price";
        static constexpr const char* docstring = docs::batch_modify_price;
        static constexpr std::array parameters{"account", "orders"};
        // As with quantities, ModifyPrice entries are moved to the SDK without conversion under
        // the keyword orders.
        static Ref call(const Record& self, Account account, Batch<ModifyPrice> changes);
    };
    struct BatchCancelOrder {
        static constexpr const char* name = "batch_cancel_order";
        static constexpr const char* docstring = docs::batch_cancel_order;
        static constexpr std::array parameters{"account", "orders"};
        // Entries are OrderResults from earlier replies, moved to the SDK as a whole list.
        static Ref call(const Record& self, Account account, Batch<OrderResult> orders);
    };

    // Queries.
    template <class Q>
    using Query = lib::SdkQuery<Stock, Q>;

    // A query struct defines no call; operation names the SDK member around which
    // Query<GetOrderResults> is built.
    struct GetOrderResults {
        static constexpr const char* name = "get_order_results";
        static constexpr const char* docstring = docs::get_order_results;
        static constexpr std::array parameters{"account"};
        static constexpr auto operation = &TavikSdk::get_order_results;
    };
    struct GetOrderResultsDetail {
        static constexpr const char* name = "get_order_results_detail";
        static constexpr const char* docstring = docs::get_order_results_detail;
        static constexpr std::array parameters{"account"};
        static constexpr auto operation = &TavikSdk::get_order_results_detail;
    };
    struct OrderHistory {
        static constexpr const char* name = "order_history";
        static constexpr const char* docstring = docs::order_history;
        static constexpr std::array parameters{"account", "start_date", "end_date"};
        // account and start_date must be given, while end_date may be left out.
        static constexpr std::size_t required = 2;
        static constexpr auto operation = &TavikSdk::order_history;
    };
    struct FilledHistory {
        static constexpr const char* name = "filled_history";
        static constexpr const char* docstring = docs::filled_history;
        static constexpr std::array parameters{"account", "start_date", "end_date"};
        // Only account must be given, so both dates may be left out.
        static constexpr std::size_t required = 1;
        static constexpr auto operation = &TavikSdk::filled_history;
    };
    struct BatchOrderLists {
        static constexpr const char* name = "batch_order_lists";
        static constexpr const char* docstring = docs::batch_order_lists;
        static constexpr std::array parameters{"account"};
        static constexpr auto operation = &TavikSdk::batch_order_lists;
    };
    struct BatchOrderDetail {
        static constexpr const char* name = "batch_order_detail";
        static constexpr const char* docstring = docs::batch_order_detail;
        static constexpr std::array parameters{"account", "batch"};
        static constexpr auto operation = &TavikSdk::batch_order_detail;
    };
    struct MarginQuota {
        static constexpr const char* name = "margin_quota";
        static constexpr const char* docstring = docs::margin_quota;
        static constexpr std::array parameters{"account", "symbol"};
        static constexpr auto operation = &TavikSdk::margin_quota;
    };
    struct DaytradeAndStockInfo {
        static constexpr const char* name = "daytrade_and_stock_info";
        static constexpr const char* docstring = docs::daytrade_and_stock_info;
        static constexpr std::array parameters{"account", "symbol"};
        static constexpr auto operation = &TavikSdk::daytrade_and_stock_info;
    };

    // Change objects for an order already placed; they send nothing and raise ValueError.
    struct MakeModifyPriceObj {
        static constexpr const char* name = "make_modify_price_obj";
        static constexpr const char* docstring = docs::make_modify_price_obj;
        static constexpr std::array parameters{"order", "price", "price_type"};
        // Only order must be given. make_modify_price_record alone decides whether the given price
        // and price_type make a valid change, and its error message is what the ValueError
        // carries.
        static constexpr std::size_t required = 1;
        // self is not used; the change comes from the order alone and returns as a ModifyPrice
        // object, which modify_price and batch_modify_price accept.
        static Ref call(const Record& self, OrderResult order, std::optional<std::string> price,
                        std::optional<PriceType> price_type);
    };
    struct MakeModifyQuantityObj {
        static constexpr const char* name = "make_modify_quantity_obj";
        static constexpr const char* docstring = docs::make_modify_quantity_obj;
        static constexpr std::array parameters{"order", "quantity"};
        // quantity goes unchanged to make_modify_quantity_record, which judges it. The result is a
        // ModifyQuantity object for modify_quantity or batch_modify_quantity.
        static Ref call(const Record& self, OrderResult order, std::int64_t quantity);
    };

    using methods = class_frame::Methods<PlaceOrder, Query<GetOrderResults>, Query<GetOrderResultsDetail>, CancelOrder,
                                         ModifyPriceOrder, ModifyQuantityOrder, Query<OrderHistory>,
                                         Query<FilledHistory>, MakeModifyPriceObj, MakeModifyQuantityObj,
                                         BatchPlaceOrder, BatchModifyQuantity, BatchModifyPrice, BatchCancelOrder,
                                         Query<BatchOrderLists>, Query<BatchOrderDetail>, Query<MarginQuota>,
                                         Query<DaytradeAndStockInfo>>;
};

using StockClass = class_frame::Class<StockDecl>;

}  // namespace tavik_oxa::stock

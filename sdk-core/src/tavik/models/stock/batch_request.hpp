// The data records of the batch calls: four signed batches (new orders, cancels, quantity and
// price changes), whose per-order keys carry the order's 1-based position ("txse1", "txse2",
// ..., so "txse10" sorts before "txse2"), and the two awaited batch queries.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "tavik/constants.hpp"
#include "tavik/models/request_record.hpp"
#include "tavik/models/stock/order_request.hpp"
#include "tavik/models/stock/query_request.hpp"

namespace sdk_core::tavik::models::stock {

namespace batch_entries {

struct NewOrder {
    using element = Order;
    static constexpr auto fields() {
        using namespace request;
        return std::array{field<&Order::market_type>("market_type", "lino"),
                          or_text<&Order::sess>("sess", "sess", "0"),
                          field<&Order::buy_sell>("buy_sell", "losh"),
                          field<&Order::stock_no>("stock_no", "symb"),
                          field<&Order::price_type>("price_type", "txpt"),
                          nullable<&Order::price>("price", "txpr"),
                          field<&Order::quantity>("quantity", "txsh"),
                          field<&Order::time_in_force>("time_in_force", "txcn"),
                          field<&Order::order_type>("order_type", "txtr"),
                          field<&Order::user_def>("user_def", "clor")};
    }
};

template <class OrderResultLike>
struct Cancel {
    using element = OrderResultLike;
    static constexpr auto fields() { return std::array{request::field<&OrderResultLike::seq_no>("seq_no", "txse")}; }
};

struct Quantity {
    using element = ModifyQuantity;
    static constexpr auto fields() {
        using namespace request;
        return std::array{field<&ModifyQuantity::txse>("txse", "txse"),
                          field<&ModifyQuantity::new_quantity>("new_quantity", "ttva")};
    }
};

struct Price {
    using element = ModifyPrice;
    static Result<void> check(const ModifyPrice& m) {
        if (!m.new_price && !m.new_price_type) return std::unexpected(Error::text("modify price must use new_price"));
        return {};
    }
    static constexpr auto fields() {
        using namespace request;
        return std::array{field<&ModifyPrice::txse>("txse", "txse"),
                          field<&ModifyPrice::new_price>("new_price", "ttra"),
                          field<&ModifyPrice::new_price_type>("new_price_type", "ttpt")};
    }
};

}  // namespace batch_entries

// A batch of new orders; each order's own `oxtp` is not sent.
struct BatchPlaceRecord {
    std::string oxtp = "10";
    std::vector<Order> orders{};

    static constexpr std::string_view record_name = "BatchPlaceRecord";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{field<&BatchPlaceRecord::oxtp>("oxtp", "_oxtp"),
                          indexed<&BatchPlaceRecord::orders, batch_entries::NewOrder>("orders")};
    }
};

// The fixed members of the change and cancel batches; they replace the common part's `domn`
// and `sbdm` with the same texts.
struct BatchChangeKeys {
    std::string oxtp{};
    std::string domn = "1";
    std::string sbdm = "0";
    std::string lino = "0";
    std::string sess = "0";

    static constexpr std::string_view record_name = "BatchChangeKeys";
    static constexpr auto request_fields() {
        using namespace request;
        using B = BatchChangeKeys;
        return std::array{field<&B::oxtp>("oxtp", "_oxtp"), field<&B::domn>("domn", "domn"),
                          field<&B::sbdm>("sbdm", "sbdm"), field<&B::lino>("lino", "lino"),
                          field<&B::sess>("sess", "sess")};
    }
};

// A batch of cancels; of each order result only its sequence number `seq_no` travels.
template <class OrderResultLike>
struct BatchCancelRecord {
    BatchChangeKeys keys{.oxtp = "30"};
    std::vector<OrderResultLike> orders{};

    static constexpr std::string_view record_name = "BatchCancelRecord";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{part<&BatchCancelRecord::keys>("keys"),
                          indexed<&BatchCancelRecord::orders, batch_entries::Cancel<OrderResultLike>>("orders")};
    }
};

struct BatchQuantityRecord {
    BatchChangeKeys keys{.oxtp = "20"};
    std::vector<ModifyQuantity> records{};

    static constexpr std::string_view record_name = "BatchQuantityRecord";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{part<&BatchQuantityRecord::keys>("keys"),
                          indexed<&BatchQuantityRecord::records, batch_entries::Quantity>("records")};
    }
};

// A batch of price changes; writing fails on an entry with neither a new price nor a new price type.
struct BatchPriceRecord {
    BatchChangeKeys keys{.oxtp = "15"};
    std::vector<ModifyPrice> records{};

    static constexpr std::string_view record_name = "BatchPriceRecord";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{part<&BatchPriceRecord::keys>("keys"),
                          indexed<&BatchPriceRecord::records, batch_entries::Price>("records")};
    }
};

// Today's batches.
struct BatchOrderListRequest {
    constants::FunctionType oxtp = constants::FunctionType::BatchOrderList;
    std::string date = query::today_local_date();

    static constexpr std::string_view record_name = "BatchOrderListRequest";
    static constexpr auto request_fields() {
        using namespace request;
        return std::array{field<&BatchOrderListRequest::oxtp>("oxtp", "_oxtp"),
                          field<&BatchOrderListRequest::date>("date", "date")};
    }
};

// The orders of one batch, named by its date and batch sequence number.
struct BatchOrderDetailRequest {
    constants::FunctionType oxtp = constants::FunctionType::BatchOrderDetail;
    std::string date{};
    std::string batch_seq_no{};

    // From any batch record with `date` and `batch_seq_no`.
    template <class BatchResultLike>
    static BatchOrderDetailRequest of(const BatchResultLike& batch) {
        return {constants::FunctionType::BatchOrderDetail, batch.date, batch.batch_seq_no};
    }

    static constexpr std::string_view record_name = "BatchOrderDetailRequest";
    static constexpr auto request_fields() {
        using namespace request;
        using B = BatchOrderDetailRequest;
        return std::array{field<&B::oxtp>("oxtp", "_oxtp"), field<&B::date>("date", "date"),
                          field<&B::batch_seq_no>("batch_seq_no", "txse")};
    }
};

}  // namespace sdk_core::tavik::models::stock

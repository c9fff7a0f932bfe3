// Stock orders as the gateway reports them (wire records), the public order records made from
// them, the readers of order replies, and the change records built from an order.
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
#include "tavik/models/stock/order_request.hpp"

namespace sdk_core::tavik::models::stock::order_result {

inline constexpr std::string_view log_target = "sdk_core::tavik::models::stock::order_result";

// One recorded change of an order.
struct OrderDetailHidden {
    std::optional<std::int32_t> tttp;  // kind of change; 50 turns the amounts into totals
    std::string tttm;                  // time of the change
    std::optional<std::int64_t> ttov;  // quantity before
    std::optional<std::int64_t> ttva;  // quantity after
    std::optional<double> ttor;        // price before (total with kind 50)
    std::optional<double> ttra;        // price after (total with kind 50)

    static constexpr std::string_view record_name = "OrderDetailHidden";
    static constexpr auto fields() {
        using namespace wire;
        using D = OrderDetailHidden;
        return std::array{optional<&D::tttp>("tttp"), required<&D::tttm>("tttm"), optional<&D::ttov>("ttov"),
                          optional<&D::ttva>("ttva"), optional<&D::ttor>("ttor"), optional<&D::ttra>("ttra")};
    }
};

// The change history stands under `XBFTXSTTS` inside an object under the same key.
struct Wrapper {
    std::optional<std::vector<OrderDetailHidden>> list;

    static constexpr std::string_view record_name = "Wrapper";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&Wrapper::list>("XBFTXSTTS")};
    }
};

// One stock order with its current state: a notice body, "/XBFTXORD" of an order reply, or an
// element of "/XBFTXORDS/XBFTXORDS".
struct OrderResultHidden {
    std::optional<std::int32_t> oxtp;  // raw operation code
    std::int32_t domn = 0;             // 1 stock
    std::string date;
    std::optional<std::int32_t> lino;  // market line
    std::optional<std::int32_t> sess;  // trading period
    std::string txse;                  // sequence number
    std::string comp;                  // branch, a number carried as text
    std::string sett;                  // account
    std::optional<std::string> comm;   // order number
    std::optional<std::int32_t> asty;
    std::optional<std::string> mark;
    std::optional<std::string> symb;
    std::optional<constants::BSAction> losh;
    std::optional<constants::PriceType> txpt;
    std::optional<double> txpr;
    std::optional<std::int64_t> txsh;  // ordered quantity
    std::optional<constants::TimeInForce> txcn;
    std::optional<std::int32_t> txst;  // status; 0 is a pre-order
    std::optional<std::int32_t> ttst;  // status, preferred
    std::optional<constants::OrderType> txtr;
    std::optional<constants::PriceType> ttpt;
    std::optional<double> txvp;
    std::optional<std::int32_t> txun;
    std::optional<std::int32_t> txvs;
    std::optional<std::int32_t> txex;  // filled quantity
    std::optional<std::int64_t> txem;  // filled money, rounded
    std::optional<std::int32_t> ttov;
    std::optional<double> ttor;
    std::optional<std::string> clor;   // the user's own tag
    std::optional<std::string> tttm;
    std::optional<std::string> txtm;
    std::optional<std::string> ttec;
    std::optional<std::string> txec;
    std::optional<std::vector<OrderDetailHidden>> details;  // read leniently

    static constexpr std::string_view record_name = "OrderResultHidden";
    static constexpr auto fields() {
        using namespace wire;
        using O = OrderResultHidden;
        return std::array{optional<&O::oxtp>("_oxtp"),
                          required<&O::domn>("domn"),
                          required<&O::date>("date"),
                          optional<&O::lino>("lino"),
                          optional<&O::sess>("sess"),
                          required<&O::txse>("txse"),
                          required<&O::comp, NumberText>("comp"),
                          required<&O::sett>("sett"),
                          optional<&O::comm>("comm"),
                          optional<&O::asty>("asty"),
                          optional<&O::mark>("mark"),
                          optional<&O::symb>("symb"),
                          defaulted<&O::losh, OptCode<constants::BSAction>>("losh"),
                          defaulted<&O::txpt, OptCode<constants::PriceType>>("txpt"),
                          optional<&O::txpr>("txpr"),
                          optional<&O::txsh>("txsh"),
                          defaulted<&O::txcn, OptCode<constants::TimeInForce>>("txcn"),
                          optional<&O::txst>("txst"),
                          optional<&O::ttst>("ttst"),
                          defaulted<&O::txtr, OptCode<constants::OrderType>>("txtr"),
                          defaulted<&O::ttpt, OptCode<constants::PriceType>>("ttpt"),
                          optional<&O::txvp>("txvp"),
                          optional<&O::txun>("txun"),
                          optional<&O::txvs>("txvs"),
                          optional<&O::txex>("txex"),
                          defaulted<&O::txem, Rounded>("txem"),
                          optional<&O::ttov>("ttov"),
                          optional<&O::ttor>("ttor"),
                          optional<&O::clor>("clor"),
                          optional<&O::tttm>("tttm"),
                          optional<&O::txtm>("txtm"),
                          optional<&O::ttec>("ttec"),
                          optional<&O::txec>("txec"),
                          defaulted<&O::details, Lenient<&Wrapper::list>>("XBFTXSTTS")};
    }
};

// One change of an order, as users see it.
struct OrderDetail {
    std::optional<std::int32_t> function_type;
    std::string modified_time;
    std::optional<std::int64_t> before_qty;
    std::optional<std::int64_t> after_qty;
    std::optional<double> before_price;
    std::optional<double> after_price;
    std::optional<double> filled_money;

    // With kind 50 the amounts are totals: prices are divided by their quantities (by 1 when a
    // quantity is absent; a zero quantity gives the price 0) and the after total is the money.
    static OrderDetail from_hidden(const OrderDetailHidden& hidden);

    friend bool operator==(const OrderDetail&, const OrderDetail&) = default;
};

// One stock order, as users see it.
struct OrderResult {
    std::optional<std::int32_t> function_type;  // the raw operation code
    std::string date;
    std::string seq_no;
    std::string branch_no;
    std::string account;
    std::optional<std::string> order_no;
    std::optional<std::int32_t> asset_type;
    std::optional<std::string> market;
    constants::MarketType market_type = constants::MarketType::UnDefined;
    std::optional<std::string> stock_no;
    std::optional<constants::BSAction> buy_sell;
    std::optional<constants::PriceType> price_type;
    std::optional<double> price;
    std::optional<std::int64_t> quantity;
    std::optional<constants::TimeInForce> time_in_force;
    std::optional<constants::OrderType> order_type;
    bool is_pre_order = false;
    std::optional<std::int32_t> status;
    std::optional<constants::PriceType> after_price_type;
    std::optional<double> after_price;
    std::optional<std::int32_t> unit;
    std::optional<std::int32_t> after_qty;
    std::optional<std::int32_t> filled_qty;
    std::optional<std::int64_t> filled_money;
    std::optional<std::int32_t> before_qty;
    std::optional<double> before_price;
    std::optional<std::string> user_def;
    std::string last_time;
    std::optional<std::vector<OrderDetail>> details;
    std::optional<std::string> error_message;

    static OrderResult from_hidden(OrderResultHidden&& hidden);
    // Reads the wire record from a node and converts it; a reading error is returned unchanged.
    [[nodiscard]] static Result<OrderResult> from_value(json::Node node);
    // An array of order records; "expected a sequence" or the first failing element's error.
    [[nodiscard]] static Result<std::vector<OrderResult>> read_list(json::Node node);

    // The order at "/XBFTXORD" of a reply body: EmptyTargetResponseError when absent,
    // ResponseParseError (with the reading error) when it cannot be read.
    [[nodiscard]] static Result<OrderResult> from_reply(const json::Document& body);
    // The orders at "/XBFTXORDS/XBFTXORDS": EmptyTargetResponseError when absent,
    // ResponseParseError when the value or one of its elements cannot be read.
    [[nodiscard]] static Result<std::vector<OrderResult>> list_from_reply(const json::Document& body);

    friend bool operator==(const OrderResult&, const OrderResult&) = default;
};

// The market of an order from its domain, line, period and market name; unsupported and
// undefined combinations log one Info line.
[[nodiscard]] constants::MarketType market_type_of(std::int32_t domn, std::optional<std::int32_t> lino,
                                                   std::optional<std::int32_t> sess,
                                                   const std::optional<std::string>& mark);

// The change records made from an order already placed are the requests that send them.
using stock::CancelOrderRecord;
using stock::ModifyPrice;
using stock::ModifyQuantity;

}  // namespace sdk_core::tavik::models::stock::order_result

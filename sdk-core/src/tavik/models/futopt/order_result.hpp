// Futures/options orders as the gateway pushes them: the wire record of one order with its change
// history, and the public records built from them.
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

namespace sdk_core::tavik::models::futopt::order_result {

inline constexpr std::string_view log_target = "sdk_core::tavik::models::futopt::order_result";

// The text that replaces an order's error message when the exchange cancelled the lots left.
inline constexpr std::string_view price_stabilisation_text = "交易所穩定價格機制啟動，剩餘口數已取消";
inline constexpr std::string_view price_stabilisation_code = "9090";

// One change of an order. With operation code 50 the two amounts are totals, not prices.
struct FutOptOrderDetailHidden {
    std::optional<std::int32_t> tttp;  // operation code of the change
    std::string tttm;                  // time of the change
    std::optional<std::int64_t> ttov;  // lots before
    std::optional<std::int64_t> ttva;  // lots after
    std::optional<double> ttor;        // price (or amount) before
    std::optional<double> ttra;        // price (or amount) after
    std::optional<std::string> ttck;   // check code

    static constexpr std::string_view record_name = "FutOptOrderDetailHidden";
    static constexpr auto fields() {
        using namespace wire;
        using D = FutOptOrderDetailHidden;
        return std::array{optional<&D::tttp>("tttp"), required<&D::tttm>("tttm"), optional<&D::ttov>("ttov"),
                          optional<&D::ttva>("ttva"), optional<&D::ttor>("ttor"), optional<&D::ttra>("ttra"),
                          optional<&D::ttck>("ttck")};
    }
    friend bool operator==(const FutOptOrderDetailHidden&, const FutOptOrderDetailHidden&) = default;
};

// The object under an order's `XBFTXSTTS`, holding the change list under its own `XBFTXSTTS`.
struct Wrapper {
    std::optional<std::vector<FutOptOrderDetailHidden>> list;

    static constexpr std::string_view record_name = "Wrapper";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&Wrapper::list>("XBFTXSTTS")};
    }
};

// The change list of an order, read from (and taking over) the value under its `XBFTXSTTS`.
// The history is an extra: null leaves no list, and so does whatever cannot be read, with one
// Warn line naming the reading error; the order itself is read on.
[[nodiscard]] std::optional<std::vector<FutOptOrderDetailHidden>> futopt_order_details_or_none(json::Node value);

namespace wire_form {
// The value form of the order's `XBFTXSTTS` field.
struct DetailsOrNone {
    using type = std::optional<std::vector<FutOptOrderDetailHidden>>;
    static Result<type> read(json::Node v) { return futopt_order_details_or_none(v); }
};
}  // namespace wire_form

// One futures/options order, the body of an order notice or an order-change notice.
struct FutOptOrderResultHidden {
    std::optional<std::int32_t> oxtp;  // `_oxtp`, operation code
    std::int32_t domn = 0;             // domain, 2 for futures/options
    std::string date;
    std::int32_t lino = 0;             // market line
    std::optional<std::int32_t> sess;  // trading period
    std::string txse;                  // sequence number
    std::string comp;                  // branch, any JSON number as its shortest text
    std::string sett;                  // account
    std::optional<std::string> comm;   // order number
    std::optional<std::int32_t> asty;
    std::optional<std::string> mark;
    std::optional<std::string> symb;
    std::optional<std::int32_t> txun;
    std::optional<std::string> curr;
    std::optional<std::string> exdt;  // expiry, an integer kept as text
    std::optional<double> stpr;       // strike price, sent in tenths
    std::optional<constants::CallPut> capu;
    std::optional<constants::BSAction> losh;
    std::optional<std::string> sesy;  // second leg
    std::optional<std::string> seed;
    std::optional<double> sesp;
    std::optional<constants::CallPut> secp;
    std::optional<constants::BSAction> sels;
    std::optional<constants::FutOptPriceType> txpt;
    std::optional<double> txpr;
    std::optional<double> txvp;
    std::optional<std::int64_t> txsh;  // ordered lots
    std::optional<std::int32_t> txvs;
    std::optional<constants::TimeInForce> txcn;
    std::optional<constants::FutOptOrderType> txtr;
    std::optional<std::int32_t> txst;  // status
    std::optional<std::int32_t> ttst;  // status of the last change, preferred
    std::optional<std::int32_t> txex;  // filled lots
    std::optional<double> txem;        // filled money
    std::optional<std::string> txtm;
    std::optional<std::int32_t> ttov;
    std::optional<double> ttor;
    std::optional<constants::FutOptPriceType> ttpt;
    std::optional<std::string> clor;  // the user's own tag
    std::optional<std::string> tttm;
    std::optional<std::string> ttec;
    std::optional<std::string> txec;
    std::optional<std::string> ttck;
    std::optional<std::vector<FutOptOrderDetailHidden>> details;  // `XBFTXSTTS`

    static constexpr std::string_view record_name = "FutOptOrderResultHidden";
    static constexpr auto fields() {
        using namespace wire;
        using H = FutOptOrderResultHidden;
        using constants::BSAction;
        using constants::CallPut;
        using constants::FutOptPriceType;
        return std::array{
            optional<&H::oxtp>("_oxtp"),
            required<&H::domn>("domn"),
            required<&H::date>("date"),
            required<&H::lino>("lino"),
            optional<&H::sess>("sess"),
            required<&H::txse>("txse"),
            required<&H::comp, NumberText>("comp"),
            required<&H::sett>("sett"),
            optional<&H::comm>("comm"),
            optional<&H::asty>("asty"),
            optional<&H::mark>("mark"),
            optional<&H::symb>("symb"),
            optional<&H::txun>("txun"),
            optional<&H::curr>("curr"),
            defaulted<&H::exdt, IntegerText>("exdt"),
            defaulted<&H::stpr, Tenths>("stpr"),
            defaulted<&H::capu, OptCode<CallPut>>("capu"),
            defaulted<&H::losh, OptCode<BSAction>>("losh"),
            optional<&H::sesy>("sesy"),
            defaulted<&H::seed, IntegerText>("seed"),
            defaulted<&H::sesp, Tenths>("sesp"),
            defaulted<&H::secp, OptCode<CallPut>>("secp"),
            defaulted<&H::sels, OptCode<BSAction>>("sels"),
            defaulted<&H::txpt, OptCode<FutOptPriceType>>("txpt"),
            optional<&H::txpr>("txpr"),
            optional<&H::txvp>("txvp"),
            optional<&H::txsh>("txsh"),
            optional<&H::txvs>("txvs"),
            defaulted<&H::txcn, OptCode<constants::TimeInForce>>("txcn"),
            defaulted<&H::txtr, OptCode<constants::FutOptOrderType>>("txtr"),
            optional<&H::txst>("txst"),
            optional<&H::ttst>("ttst"),
            optional<&H::txex>("txex"),
            optional<&H::txem>("txem"),
            optional<&H::txtm>("txtm"),
            optional<&H::ttov>("ttov"),
            optional<&H::ttor>("ttor"),
            defaulted<&H::ttpt, OptCode<FutOptPriceType>>("ttpt"),
            optional<&H::clor>("clor"),
            optional<&H::tttm>("tttm"),
            optional<&H::ttec>("ttec"),
            optional<&H::txec>("txec"),
            optional<&H::ttck>("ttck"),
            defaulted<&H::details, wire_form::DetailsOrNone>("XBFTXSTTS"),
        };
    }
};

// One change of a futures/options order, as the user sees it.
struct FutOptOrderDetail {
    std::optional<std::int32_t> function_type;
    std::string modified_time;
    std::optional<std::int64_t> before_lot;
    std::optional<std::int64_t> after_lot;
    std::optional<double> before_price;
    std::optional<double> after_price;
    std::optional<double> filled_money;
    std::optional<std::string> error_message;

    // Never fails. With code 50 the prices are the amounts divided by the lots (by 1 when the lots
    // are unknown; a price over zero lots is 0) and `filled_money` is the amount after.
    [[nodiscard]] static FutOptOrderDetail from_hidden(FutOptOrderDetailHidden&& hidden);

    friend bool operator==(const FutOptOrderDetail&, const FutOptOrderDetail&) = default;
};

// A futures/options order, as the user sees it.
struct FutOptOrderResult {
    std::optional<std::int32_t> function_type;
    std::string date;
    std::string seq_no;
    std::string branch_no;
    std::string account;
    std::optional<std::string> order_no;
    std::optional<std::int32_t> asset_type;
    std::optional<std::string> market;
    constants::FutOptMarketType market_type = constants::FutOptMarketType::UnDefined;
    std::optional<std::string> symbol;
    std::optional<std::int32_t> unit;
    std::optional<std::string> currency;
    std::optional<std::string> expiry_date;
    std::optional<double> strike_price;
    std::optional<constants::CallPut> call_put;
    std::optional<constants::BSAction> buy_sell;
    std::optional<std::string> symbol_leg2;
    std::optional<std::string> expiry_date_leg2;
    std::optional<double> strike_price_leg2;
    std::optional<constants::CallPut> call_put_leg2;
    std::optional<constants::BSAction> buy_sell_leg2;
    std::optional<constants::FutOptPriceType> price_type;
    std::optional<double> price;
    std::optional<double> after_price;
    std::optional<std::int64_t> lot;
    std::optional<std::int32_t> after_lot;
    std::optional<constants::TimeInForce> time_in_force;
    std::optional<constants::FutOptOrderType> order_type;
    std::optional<std::int32_t> status;
    bool is_pre_order = false;
    std::optional<constants::FutOptPriceType> after_price_type;
    std::optional<std::int32_t> filled_lot;
    std::optional<double> filled_money;
    std::optional<std::int32_t> before_lot;
    std::optional<double> before_price;
    std::optional<std::string> user_def;
    std::string last_time;
    std::optional<std::vector<FutOptOrderDetail>> details;
    std::optional<std::string> error_message;

    // Never fails; an unknown market combination is UnSupported or UnDefined with an Info line.
    [[nodiscard]] static FutOptOrderResult from_hidden(FutOptOrderResultHidden&& hidden);
    // Reads the wire record from a notice body and converts it; a reading error is returned as is.
    [[nodiscard]] static Result<FutOptOrderResult> from_value(json::Node node);

    friend bool operator==(const FutOptOrderResult&, const FutOptOrderResult&) = default;
};

}  // namespace sdk_core::tavik::models::futopt::order_result

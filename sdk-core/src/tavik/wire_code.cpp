/*
 * Maps each variant of the request enumerations to the code text a request carries for it, and
 * wraps that text as a JSON string. Each switch returns a fixed code for a supported variant.
 * UnSupported and UnDefined break out to name(e), so they are written as their own names. A
 * variant with no case also reaches name(e).
 */
#include "tavik/wire_code.hpp"

namespace sdk_core::tavik::constants {

std::string_view wire_code_text(BSAction e) noexcept {
    switch (e) {
        case BSAction::Buy: return "1";
        case BSAction::Sell: return "2";
        case BSAction::UnSupported:
        case BSAction::UnDefined: break;
    }
    return name(e);
}

std::string_view wire_code_text(TimeInForce e) noexcept {
    switch (e) {
        case TimeInForce::ROD: return "0";
        case TimeInForce::FOK: return "10";
        case TimeInForce::IOC: return "20";
        case TimeInForce::UnSupported:
        case TimeInForce::UnDefined: break;
    }
    return name(e);
}

std::string_view wire_code_text(OrderType e) noexcept {
    switch (e) {
        case OrderType::Stock: return "0";
        case OrderType::Margin: return "3";
        case OrderType::Short: return "4";
        case OrderType::SBL: return "6";
        case OrderType::DayTrade: return "10";
        case OrderType::UnSupported:
        case OrderType::UnDefined: break;
    }
    return name(e);
}

std::string_view wire_code_text(PriceType e) noexcept {
    switch (e) {
        case PriceType::Limit: return "0";
        case PriceType::Market: return "10";
        case PriceType::LimitUp: return "1";
        case PriceType::LimitDown: return "2";
        case PriceType::Reference: return "21";
        case PriceType::UnSupported:
        case PriceType::UnDefined: break;
    }
    return name(e);
}

std::string_view wire_code_text(MarketType e) noexcept {
    switch (e) {
        case MarketType::Common:
        case MarketType::Emg: return "0";
        case MarketType::Fixing: return "30";
        // Three odd-lot variants collapse to one code, so the code alone cannot be mapped back to
        // a single variant.
        case MarketType::Odd:
        case MarketType::IntradayOdd:
        case MarketType::EmgOdd: return "20";
        case MarketType::UnSupported:
        case MarketType::UnDefined: break;
    }
    return name(e);
}

std::string_view wire_code_text(FutOptMarketType e) noexcept {
    switch (e) {
        case FutOptMarketType::Future: return "1";
        case FutOptMarketType::Option: return "2";
        case FutOptMarketType::FutureNight: return "31";
        case FutOptMarketType::OptionNight: return "32";
        case FutOptMarketType::UnSupported:
        case FutOptMarketType::UnDefined: break;
    }
    return name(e);
}

std::string_view wire_code_text(FunctionType e) noexcept {
    switch (e) {
        case FunctionType::NewOrder: return "0";
        case FunctionType::ModifyPrice: return "15";
        case FunctionType::ModifyQuantity: return "20";
        case FunctionType::CancelOrder: return "30";
        case FunctionType::BatchOrderList: return "120";
        case FunctionType::BatchOrderDetail: return "100";
        case FunctionType::EstimateMargin: return "600";
        case FunctionType::UnSupported:
        case FunctionType::UnDefined: break;
    }
    return name(e);
}

// json::write of the string value gives the code inside its quotation marks: Sell gives the three
// characters "2" with quotes.
std::string quoted_wire_code(BSAction e) { return json::write(wire_code(e)); }

// Same form for OrderType: DayTrade gives "10" with its quotes, and UnDefined gives its name in
// quotes.
std::string quoted_wire_code(OrderType e) { return json::write(wire_code(e)); }

}  // namespace sdk_core::tavik::constants

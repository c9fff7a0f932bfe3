// The trading domain's enumerations; a variant's integer value is its declaration position.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tavik/enum_info.hpp"

namespace sdk_core::tavik::constants {

// Each integer value is the declaration position: Buy is 0 and Sell is 1. Inserting a variant
// anywhere but the end changes the values of the variants after it.
enum class BSAction : std::uint8_t { Buy, Sell, UnSupported, UnDefined };
// In each enum except CallPut, UnSupported and UnDefined close the list. A new trading variant
// placed before them shifts their values, for example UnDefined from 4 to 5 here.
enum class TimeInForce : std::uint8_t { ROD, FOK, IOC, UnSupported, UnDefined };
enum class OrderType : std::uint8_t { Stock, Margin, Short, SBL, DayTrade, UnSupported, UnDefined };
enum class FutOptOrderType : std::uint8_t { New, Close, Auto, FdayTrade, UnSupported, UnDefined };
enum class PriceType : std::uint8_t { Limit, Market, LimitUp, LimitDown, Reference, UnSupported, UnDefined };
enum class FutOptPriceType : std::uint8_t { Limit, Market, RangeMarket, Reference, UnSupported, UnDefined };
enum class MarketType : std::uint8_t { Common, Fixing, Odd, IntradayOdd, Emg, EmgOdd, UnSupported, UnDefined };
enum class FutOptMarketType : std::uint8_t { Future, Option, FutureNight, OptionNight, UnSupported, UnDefined };
// CallPut has no UnSupported, so its UnDefined is position 2, unlike BSAction's 3.
enum class CallPut : std::uint8_t { Call, Put, UnDefined };
// Nine variants, matched by the nine names in its EnumInfo below.
enum class FunctionType : std::uint8_t { NewOrder, ModifyPrice, ModifyQuantity, CancelOrder, BatchOrderList, BatchOrderDetail, EstimateMargin, UnSupported, UnDefined };

}  // namespace sdk_core::tavik::constants

namespace sdk_core::tavik {

// The names must match the enum above one for one and in the same order, because name() casts the
// variant to an index. For example, name(BSAction::Sell) reads names[1], "Sell".
template <>
struct EnumInfo<sdk_core::tavik::constants::BSAction> {
    // The enum's own name, kept beside the variant names for text that names the type.
    static constexpr std::string_view type_name = "BSAction";
    // The array length must equal the variant count, because variant_count() returns names.size().
    // A variant added without a name would make name() return an empty view.
    static constexpr std::array<std::string_view, 4> names{
        "Buy", "Sell", "UnSupported", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::TimeInForce> {
    static constexpr std::string_view type_name = "TimeInForce";
    // TimeInForce::IOC is 2 and reads names[2], "IOC"; the length 5 covers UnSupported at 3 and
    // UnDefined at 4.
    static constexpr std::array<std::string_view, 5> names{
        "ROD", "FOK", "IOC", "UnSupported", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::OrderType> {
    static constexpr std::string_view type_name = "OrderType";
    static constexpr std::array<std::string_view, 7> names{
        "Stock", "Margin", "Short", "SBL", "DayTrade", "UnSupported", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::FutOptOrderType> {
    static constexpr std::string_view type_name = "FutOptOrderType";
    static constexpr std::array<std::string_view, 6> names{
        "New", "Close", "Auto", "FdayTrade", "UnSupported", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::PriceType> {
    static constexpr std::string_view type_name = "PriceType";
    static constexpr std::array<std::string_view, 7> names{
        "Limit", "Market", "LimitUp", "LimitDown", "Reference", "UnSupported", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::FutOptPriceType> {
    static constexpr std::string_view type_name = "FutOptPriceType";
    static constexpr std::array<std::string_view, 6> names{
        "Limit", "Market", "RangeMarket", "Reference", "UnSupported", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::MarketType> {
    static constexpr std::string_view type_name = "MarketType";
    // Eight names for eight variants; IntradayOdd is position 3, between Odd and Emg.
    static constexpr std::array<std::string_view, 8> names{
        "Common", "Fixing", "Odd", "IntradayOdd", "Emg", "EmgOdd", "UnSupported", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::FutOptMarketType> {
    static constexpr std::string_view type_name = "FutOptMarketType";
    static constexpr std::array<std::string_view, 6> names{
        "Future", "Option", "FutureNight", "OptionNight", "UnSupported", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::CallPut> {
    static constexpr std::string_view type_name = "CallPut";
    // Three names, the fewest of these enums, since CallPut skips UnSupported.
    static constexpr std::array<std::string_view, 3> names{
        "Call", "Put", "UnDefined"};
};
template <>
struct EnumInfo<sdk_core::tavik::constants::FunctionType> {
    static constexpr std::string_view type_name = "FunctionType";
    static constexpr std::array<std::string_view, 9> names{
        "NewOrder", "ModifyPrice", "ModifyQuantity", "CancelOrder", "BatchOrderList", "BatchOrderDetail", "EstimateMargin", "UnSupported", "UnDefined"};
};

}  // namespace sdk_core::tavik

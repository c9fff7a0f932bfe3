// The condition-order enumerations; they have no wire form.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tavik/enum_info.hpp"

namespace sdk_core::tavik::models::contract::constants {

// The values of each enum line up by position with the names array in its EnumInfo specialisation
// below. Adding, removing or reordering a value here means changing that array, and its size, in
// step.
enum class ConditionOrderType : std::uint8_t { Stock, Margin, Short, New, Close };
enum class ConditionPriceType : std::uint8_t { Limit, Market, BidPrice, AskPrice, MatchedPrice, LimitUp, LimitDown, FlatPrice, RangeMarket };
enum class TradingType : std::uint8_t { Reference, Index, Scheduled };
// Four comparison operators, in the same order as the Operator names below.
enum class Operator : std::uint8_t { GreaterThanOrEqual, LessThanOrEqual, GreaterThan, LessThan };
enum class TriggerContent : std::uint8_t { BidPrice, AskPrice, MatchedPrice, TotalQuantity, Time, LimitUp, LimitDown, ReferencePrice };
// The three slice methods have no meaning beyond their position; Type1 is the first value.
enum class TimeSliceOrderType : std::uint8_t { Type1, Type2, Type3 };
enum class StopSign : std::uint8_t { Full, Partial, UntilEnd };
// Eleven statuses named only by position, Type1 through Type11, matched by an 11-entry names
// array.
enum class ConditionStatus : std::uint8_t { Type1, Type2, Type3, Type4, Type5, Type6, Type7, Type8, Type9, Type10, Type11 };

}  // namespace sdk_core::tavik::models::contract::constants

namespace sdk_core::tavik {

// Each specialisation gives the enum's printed type name and its value names in declaration order.
// The array size must equal the number of enum values.
template <>
struct EnumInfo<sdk_core::tavik::models::contract::constants::ConditionOrderType> {
    static constexpr std::string_view type_name = "ConditionOrderType";
    // Five names for the five ConditionOrderType values.
    static constexpr std::array<std::string_view, 5> names{
        "Stock", "Margin", "Short", "New", "Close"};
};
template <>
struct EnumInfo<sdk_core::tavik::models::contract::constants::ConditionPriceType> {
    static constexpr std::string_view type_name = "ConditionPriceType";
    // Nine names, one for each ConditionPriceType value including RangeMarket.
    static constexpr std::array<std::string_view, 9> names{
        "Limit", "Market", "BidPrice", "AskPrice", "MatchedPrice", "LimitUp", "LimitDown", "FlatPrice", "RangeMarket"};
};
template <>
struct EnumInfo<sdk_core::tavik::models::contract::constants::TradingType> {
    static constexpr std::string_view type_name = "TradingType";
    static constexpr std::array<std::string_view, 3> names{
        "Reference", "Index", "Scheduled"};
};
template <>
struct EnumInfo<sdk_core::tavik::models::contract::constants::Operator> {
    static constexpr std::string_view type_name = "Operator";
    static constexpr std::array<std::string_view, 4> names{
        "GreaterThanOrEqual", "LessThanOrEqual", "GreaterThan", "LessThan"};
};
template <>
struct EnumInfo<sdk_core::tavik::models::contract::constants::TriggerContent> {
    static constexpr std::string_view type_name = "TriggerContent";
    // Eight names; note that BidPrice, AskPrice and MatchedPrice also appear in ConditionPriceType
    // as separate values.
    static constexpr std::array<std::string_view, 8> names{
        "BidPrice", "AskPrice", "MatchedPrice", "TotalQuantity", "Time", "LimitUp", "LimitDown", "ReferencePrice"};
};
template <>
struct EnumInfo<sdk_core::tavik::models::contract::constants::TimeSliceOrderType> {
    static constexpr std::string_view type_name = "TimeSliceOrderType";
    static constexpr std::array<std::string_view, 3> names{
        "Type1", "Type2", "Type3"};
};
template <>
struct EnumInfo<sdk_core::tavik::models::contract::constants::StopSign> {
    static constexpr std::string_view type_name = "StopSign";
    static constexpr std::array<std::string_view, 3> names{
        "Full", "Partial", "UntilEnd"};
};
template <>
struct EnumInfo<sdk_core::tavik::models::contract::constants::ConditionStatus> {
    static constexpr std::string_view type_name = "ConditionStatus";
    // The eleven names match the eleven ConditionStatus values one for one.
    static constexpr std::array<std::string_view, 11> names{
        "Type1", "Type2", "Type3", "Type4", "Type5", "Type6", "Type7", "Type8", "Type9", "Type10", "Type11"};
};

}  // namespace sdk_core::tavik

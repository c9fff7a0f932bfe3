// The Python classes of the domain enumerations.
#pragma once

#include "class_frame/enum_class.hpp"
#include "tavik/constants.hpp"
#include "tavik/models/contract/constants.hpp"
#include "tavik/models/trail/constants.hpp"

namespace tavik_oxa::py_model {

namespace trading = sdk_core::tavik::constants;
namespace condition = sdk_core::tavik::models::contract::constants;
namespace trail = sdk_core::tavik::models::trail::constants;

using BSActionClass = class_frame::EnumClass<trading::BSAction>;
using TimeInForceClass = class_frame::EnumClass<trading::TimeInForce>;
using OrderTypeClass = class_frame::EnumClass<trading::OrderType>;
using FutOptOrderTypeClass = class_frame::EnumClass<trading::FutOptOrderType>;
using PriceTypeClass = class_frame::EnumClass<trading::PriceType>;
using FutOptPriceTypeClass = class_frame::EnumClass<trading::FutOptPriceType>;
using MarketTypeClass = class_frame::EnumClass<trading::MarketType>;
using FutOptMarketTypeClass = class_frame::EnumClass<trading::FutOptMarketType>;
using CallPutClass = class_frame::EnumClass<trading::CallPut>;
using ConditionOrderTypeClass = class_frame::EnumClass<condition::ConditionOrderType>;
using ConditionPriceTypeClass = class_frame::EnumClass<condition::ConditionPriceType>;
using TradingTypeClass = class_frame::EnumClass<condition::TradingType>;
using OperatorClass = class_frame::EnumClass<condition::Operator>;
using TriggerContentClass = class_frame::EnumClass<condition::TriggerContent>;
using TimeSliceOrderTypeClass = class_frame::EnumClass<condition::TimeSliceOrderType>;
using StopSignClass = class_frame::EnumClass<condition::StopSign>;
using ConditionStatusClass = class_frame::EnumClass<condition::ConditionStatus>;
using DirectionClass = class_frame::EnumClass<trail::Direction>;

}  // namespace tavik_oxa::py_model

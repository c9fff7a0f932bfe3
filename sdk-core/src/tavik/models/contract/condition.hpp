// The condition-order descriptions a program builds: trigger, take-profit/stop-loss child
// orders with their stop rule, and the split of a time-sliced order. Plain data, taken as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavik/constants.hpp"
#include "tavik/models/contract/constants.hpp"

namespace sdk_core::tavik::models::contract {

// The trigger of a condition order. `operator_` is the Python attribute `operator`.
struct Condition {
    constants::TradingType market_type{};
    std::string symbol;
    constants::TriggerContent trigger{};
    std::string trigger_value;
    constants::Operator operator_{};
};

// One take-profit or stop-loss child order.
struct TPSLOrder {
    tavik::constants::TimeInForce time_in_force{};
    constants::ConditionPriceType price_type{};
    constants::ConditionOrderType order_type{};
    std::string target_price;
    std::string price;
};

// A take-profit/stop-loss pair with its stop rule.
struct TPSLWrapper {
    constants::StopSign stop_sign{};
    std::optional<TPSLOrder> tp;
    std::optional<TPSLOrder> sl;
    std::optional<std::string> end_date;
    std::optional<bool> day_trade;
};

// How a time-sliced order is split.
struct SplitDescription {
    constants::TimeSliceOrderType method{};
    std::int32_t interval = 0;
    std::int64_t single_quantity = 0;
    std::int64_t total_quantity = 0;
    std::string start_time;
    std::optional<std::string> end_time;
};

}  // namespace sdk_core::tavik::models::contract

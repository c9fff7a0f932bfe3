// A trailing order as a program describes it. Plain data, taken as given.
#pragma once

#include <cstdint>
#include <string>

#include "tavik/constants.hpp"
#include "tavik/models/contract/constants.hpp"
#include "tavik/models/trail/constants.hpp"

namespace sdk_core::tavik::models::trail {

struct TrailOrder {
    std::string symbol;
    std::string price;
    constants::Direction direction{};
    std::int32_t percentage = 0;
    tavik::constants::BSAction buy_sell{};
    std::int64_t quantity = 0;
    contract::constants::ConditionPriceType price_type{};
    std::int32_t diff = 0;
    tavik::constants::TimeInForce time_in_force{};
    contract::constants::ConditionOrderType order_type{};
};

}  // namespace sdk_core::tavik::models::trail

// The trailing-order enumeration; it has no wire form.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tavik/enum_info.hpp"

namespace sdk_core::tavik::models::trail::constants {

enum class Direction : std::uint8_t { Up, Down };

}  // namespace sdk_core::tavik::models::trail::constants

namespace sdk_core::tavik {

template <>
struct EnumInfo<sdk_core::tavik::models::trail::constants::Direction> {
    static constexpr std::string_view type_name = "Direction";
    static constexpr std::array<std::string_view, 2> names{
        "Up", "Down"};
};

}  // namespace sdk_core::tavik

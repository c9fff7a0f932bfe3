// The body of the calendar notice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/models/record.hpp"

namespace sdk_core::tavik::types {

// fields() pairs each member pointer with its wire key for models::wire. All seven keys are marked
// required, and each key is spelled the same as its member.
struct CalendarUnit {
    std::int32_t tmno = 0;
    std::int32_t stts = 0;
    std::int32_t sust = 0;
    std::string next;
    std::string prev;
    std::string start;
    std::string finish;

    // The name under which this record is known to the models::wire reading.
    static constexpr std::string_view record_name = "CalendarUnit";
    static constexpr auto fields() {
        using namespace models::wire;
        using C = CalendarUnit;
        return std::array{required<&C::tmno>("tmno"), required<&C::stts>("stts"),   required<&C::sust>("sust"),
                          required<&C::next>("next"), required<&C::prev>("prev"),   required<&C::start>("start"),
                          required<&C::finish>("finish")};
    }
};

// The five scalar fields are marked required, while c15 alone is optional, so c15 stays empty when
// the body has no such value.
struct Calendar {
    std::int32_t domn = 0;
    std::int32_t sbdm = 0;
    std::int32_t lino = 0;
    std::string mark;
    std::int32_t sess = 0;
    std::optional<CalendarUnit> c15;

    static constexpr std::string_view record_name = "Calendar";
    // The list order follows the member order; c15 is read as a nested CalendarUnit.
    static constexpr auto fields() {
        using namespace models::wire;
        using C = Calendar;
        return std::array{required<&C::domn>("domn"), required<&C::sbdm>("sbdm"), required<&C::lino>("lino"),
                          required<&C::mark>("mark"), required<&C::sess>("sess"), optional<&C::c15>("c15")};
    }
};

}  // namespace sdk_core::tavik::types

// The request of the futures/options symbol list of one market.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tavik/constants.hpp"
#include "tavik/models/request_record.hpp"

namespace sdk_core::tavik::models::futopt {

// Default-constructed, the request names mark "TAIMEX" and the Future market type; request_fields
// lists both members in declaration order.
struct FutOptItems {
    std::string mark = "TAIMEX";
    constants::FutOptMarketType market_type = constants::FutOptMarketType::Future;

    static constexpr std::string_view record_name = "FutOptItems";
    static constexpr auto request_fields() {
        using namespace request;
        // Each entry gives two names; market_type's second name, "lino", differs from its member
        // name, while mark uses "mark" for both.
        return std::array{field<&FutOptItems::mark>("mark", "mark"),
                          field<&FutOptItems::market_type>("market_type", "lino")};
    }
};

}  // namespace sdk_core::tavik::models::futopt

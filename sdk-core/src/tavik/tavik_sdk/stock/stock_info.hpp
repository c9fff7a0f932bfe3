// The futures/options symbol maps the SDK object keeps, filled from the gateway's symbol lists.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavik/models/futopt/symbol_meta.hpp"

namespace sdk_core::tavik::tavik_sdk::stock {

inline constexpr const char* kStockInfoTarget = "sdk_core::tavik::tavik_sdk::stock::stock_info";

// The option spread type stored when a record carries none.
inline constexpr std::int32_t kDefaultSpreadType = 10;

// Four maps, each behind its own lock. A load only adds keys that are new and never replaces an
// entry; its two locks are taken in a fixed order (symbol map first) and never with the
// connector lock.
class FutOptSymbolMaps {
public:
    using Records = std::vector<models::futopt::FutOptSymbolMeta>;

    // Day and night futures lists, in that order: `symb` -> `txsy`, and `txsy` -> `symb` (for a
    // record with no `txsy` and type "1", its `symb` without a leading "FI").
    void add_futures(const Records& records);
    // Day and night options lists: `symb` -> (`txsy`, spread type), and, for records whose
    // `orsy` is present and empty, `symb` -> spread type.
    void add_options(const Records& records);

    [[nodiscard]] std::unordered_map<std::string, std::string> future_symb_to_txsy() const;
    [[nodiscard]] std::unordered_map<std::string, std::string> future_txsy_to_symb() const;
    [[nodiscard]] std::unordered_map<std::string, std::pair<std::string, std::int32_t>> option_symb_to_txsy() const;
    [[nodiscard]] std::unordered_map<std::string, std::int32_t> option_symb_to_sptp() const;

private:
    template <class Map>
    struct Locked {
        mutable std::mutex mutex;
        Map map;
        Map copy() const {
            std::lock_guard lock(mutex);
            return map;
        }
    };
    Locked<std::unordered_map<std::string, std::string>> future_symb_to_txsy_;
    Locked<std::unordered_map<std::string, std::string>> future_txsy_to_symb_;
    Locked<std::unordered_map<std::string, std::pair<std::string, std::int32_t>>> option_symb_to_txsy_;
    Locked<std::unordered_map<std::string, std::int32_t>> option_symb_to_sptp_;
};

}  // namespace sdk_core::tavik::tavik_sdk::stock

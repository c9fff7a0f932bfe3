#include "tavik/tavik_sdk/stock/stock_info.hpp"

#include <string_view>

namespace sdk_core::tavik::tavik_sdk::stock {

namespace {

// The key a futures record goes under in the `txsy` -> `symb` map.
std::string derived_txsy(const models::futopt::FutOptSymbolMeta& record) {
    if (!record.txsy.empty() || record.type != "1") return record.txsy;
    std::string_view symb = record.symb;
    if (symb.starts_with("FI")) symb.remove_prefix(2);
    return std::string(symb);
}

}  // namespace

void FutOptSymbolMaps::add_futures(const Records& records) {
    std::scoped_lock first(future_symb_to_txsy_.mutex);
    for (const auto& r : records) future_symb_to_txsy_.map.try_emplace(r.symb, r.txsy);
    std::scoped_lock second(future_txsy_to_symb_.mutex);
    for (const auto& r : records) future_txsy_to_symb_.map.try_emplace(derived_txsy(r), r.symb);
}

void FutOptSymbolMaps::add_options(const Records& records) {
    std::scoped_lock first(option_symb_to_txsy_.mutex);
    for (const auto& r : records) {
        option_symb_to_txsy_.map.try_emplace(r.symb, r.txsy, r.sptp.value_or(kDefaultSpreadType));
    }
    std::scoped_lock second(option_symb_to_sptp_.mutex);
    for (const auto& r : records) {
        if (r.orsy && r.orsy->empty()) option_symb_to_sptp_.map.try_emplace(r.symb, r.sptp.value_or(kDefaultSpreadType));
    }
}

std::unordered_map<std::string, std::string> FutOptSymbolMaps::future_symb_to_txsy() const {
    return future_symb_to_txsy_.copy();
}
std::unordered_map<std::string, std::string> FutOptSymbolMaps::future_txsy_to_symb() const {
    return future_txsy_to_symb_.copy();
}
std::unordered_map<std::string, std::pair<std::string, std::int32_t>> FutOptSymbolMaps::option_symb_to_txsy() const {
    return option_symb_to_txsy_.copy();
}
std::unordered_map<std::string, std::int32_t> FutOptSymbolMaps::option_symb_to_sptp() const {
    return option_symb_to_sptp_.copy();
}

}  // namespace sdk_core::tavik::tavik_sdk::stock

/*
 * Exercises FutOptSymbolMaps directly with hand-built records, each given as `txsy`, `symb`,
 * `sptp`, `orsy` and type. It checks how the futures reverse key is derived and that a key already
 * present keeps its first value, within a load and across loads. For options, it checks that the
 * spread type defaults to 10 and that only an empty `orsy` admits a record to the spread-type map.
 */
#include "tavik/tavik_sdk/stock/stock_info.hpp"

#include <gtest/gtest.h>

namespace sdk_core::tavik::tavik_sdk::stock {
namespace {

using models::futopt::FutOptSymbolMeta;
using StringMap = std::unordered_map<std::string, std::string>;

TEST(FutOptSymbolMaps, FuturesKeyedBySymbolAndByDerivedCode) {
    FutOptSymbolMaps maps;
    // "FIXX" has type 2 and no code, so its reverse key is the empty one that "FI" already took.
    // The last row adds only the reverse key "OTHER".
    maps.add_futures({
        {"TXF", "FITX", std::nullopt, std::nullopt, "2"},
        {"", "FIMTX", std::nullopt, std::nullopt, "1"},  // no code, type 1: the symbol less "FI"
        {"", "FI", std::nullopt, std::nullopt, "1"},     // "FI" alone: the empty key
        {"", "ZZZ", std::nullopt, std::nullopt, "1"},    // no "FI" to remove
        {"", "FIXX", std::nullopt, std::nullopt, "2"},   // type 2: the empty code, taken already
        {"OTHER", "FITX", std::nullopt, std::nullopt, "2"},  // a repeated symbol keeps the first entry
    });
    EXPECT_EQ(maps.future_symb_to_txsy(),
              (StringMap{{"FITX", "TXF"}, {"FIMTX", ""}, {"FI", ""}, {"ZZZ", ""}, {"FIXX", ""}}));
    EXPECT_EQ(maps.future_txsy_to_symb(),
              (StringMap{{"TXF", "FITX"}, {"MTX", "FIMTX"}, {"", "FI"}, {"ZZZ", "ZZZ"}, {"OTHER", "FITX"}}));

    // A later load adds new keys only.
    maps.add_futures({{"NEW", "FITX", std::nullopt, std::nullopt, "2"}, {"NEW", "FINEW", std::nullopt, std::nullopt, "2"}});
    // The second load keeps FITX -> TXF and adds FINEW. Its NEW key goes to FITX, the first record
    // that used it.
    EXPECT_EQ(maps.future_symb_to_txsy().at("FITX"), "TXF");
    EXPECT_EQ(maps.future_symb_to_txsy().at("FINEW"), "NEW");
    EXPECT_EQ(maps.future_txsy_to_symb().at("NEW"), "FITX");
}

TEST(FutOptSymbolMaps, OptionsWithSpreadTypeDefaultingToTen) {
    FutOptSymbolMaps maps;
    maps.add_options({
        {"TXO", "TXO18000L4", 3, std::string(""), "2"},
        {"TXO", "TXO18100L4", std::nullopt, std::string(""), "2"},
        {"TXO", "TXO18200L4", 4, std::string("X"), "2"},
        {"TXO", "TXO18300L4", std::nullopt, std::nullopt, "2"},
        {"OTHER", "TXO18000L4", 9, std::string(""), "2"},
    });
    using Pair = std::pair<std::string, std::int32_t>;
    // The repeated TXO18000L4 from OTHER is ignored, so (TXO, 3) stays.
    EXPECT_EQ(maps.option_symb_to_txsy(), (std::unordered_map<std::string, Pair>{{"TXO18000L4", {"TXO", 3}},
                                                                                 {"TXO18100L4", {"TXO", 10}},
                                                                                 {"TXO18200L4", {"TXO", 4}},
                                                                                 {"TXO18300L4", {"TXO", 10}}}));
    // TXO18200L4 has `orsy` "X" and TXO18300L4 has none, so only the two with an empty `orsy`
    // appear.
    EXPECT_EQ(maps.option_symb_to_sptp(),
              (std::unordered_map<std::string, std::int32_t>{{"TXO18000L4", 3}, {"TXO18100L4", 10}}));
}

}  // namespace
}  // namespace sdk_core::tavik::tavik_sdk::stock

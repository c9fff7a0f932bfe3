/*
 * Checks that every variant of each request enumeration maps to its expected code, that the quoted
 * form is a JSON string literal, and that variants format as bare names.
 */
#include "tavik/wire_code.hpp"

#include <string>

#include <gtest/gtest.h>

namespace sdk_core::tavik::constants {
namespace {

// The count is compared with variant_count, so an added variant fails the test until its expected
// code is listed. Each value must be a JSON string, never a number.
template <class E>
void expect_codes(std::initializer_list<std::pair<E, std::string_view>> cases) {
    ASSERT_EQ(cases.size(), variant_count<E>()) << EnumInfo<E>::type_name;
    for (const auto& [e, code] : cases) {
        const json::Value v = wire_code(e);
        ASSERT_TRUE(v.is_string()) << name(e);
        EXPECT_EQ(v.get<std::string>(), code) << EnumInfo<E>::type_name << "." << name(e);
    }
}

TEST(WireCode, EveryVariantOfEveryRequestEnumeration) {
    expect_codes<BSAction>({{BSAction::Buy, "1"}, {BSAction::Sell, "2"}, {BSAction::UnSupported, "UnSupported"},
                            {BSAction::UnDefined, "UnDefined"}});
    expect_codes<TimeInForce>({{TimeInForce::ROD, "0"}, {TimeInForce::FOK, "10"}, {TimeInForce::IOC, "20"},
                               {TimeInForce::UnSupported, "UnSupported"}, {TimeInForce::UnDefined, "UnDefined"}});
    expect_codes<OrderType>({{OrderType::Stock, "0"}, {OrderType::Margin, "3"}, {OrderType::Short, "4"},
                             {OrderType::SBL, "6"}, {OrderType::DayTrade, "10"},
                             {OrderType::UnSupported, "UnSupported"}, {OrderType::UnDefined, "UnDefined"}});
    expect_codes<PriceType>({{PriceType::Limit, "0"}, {PriceType::Market, "10"}, {PriceType::LimitUp, "1"},
                             {PriceType::LimitDown, "2"}, {PriceType::Reference, "21"},
                             {PriceType::UnSupported, "UnSupported"}, {PriceType::UnDefined, "UnDefined"}});
    // Shared codes are listed per variant, so the test fixes the overlap between Common and Emg
    // and among the three odd-lot variants.
    expect_codes<MarketType>({{MarketType::Common, "0"}, {MarketType::Fixing, "30"}, {MarketType::Odd, "20"},
                              {MarketType::IntradayOdd, "20"}, {MarketType::Emg, "0"}, {MarketType::EmgOdd, "20"},
                              {MarketType::UnSupported, "UnSupported"}, {MarketType::UnDefined, "UnDefined"}});
    expect_codes<FutOptMarketType>({{FutOptMarketType::Future, "1"}, {FutOptMarketType::Option, "2"},
                                    {FutOptMarketType::FutureNight, "31"}, {FutOptMarketType::OptionNight, "32"},
                                    {FutOptMarketType::UnSupported, "UnSupported"},
                                    {FutOptMarketType::UnDefined, "UnDefined"}});
    expect_codes<FunctionType>({{FunctionType::NewOrder, "0"}, {FunctionType::ModifyPrice, "15"},
                                {FunctionType::ModifyQuantity, "20"}, {FunctionType::CancelOrder, "30"},
                                {FunctionType::BatchOrderList, "120"}, {FunctionType::BatchOrderDetail, "100"},
                                {FunctionType::EstimateMargin, "600"}, {FunctionType::UnSupported, "UnSupported"},
                                {FunctionType::UnDefined, "UnDefined"}});
}

TEST(WireCode, QuotedFormIsAJsonStringLiteral) {
    EXPECT_EQ(quoted_wire_code(BSAction::Sell), "\"2\"");
    // UnDefined has no code and is quoted under its own name.
    EXPECT_EQ(quoted_wire_code(BSAction::UnDefined), "\"UnDefined\"");
    EXPECT_EQ(quoted_wire_code(OrderType::DayTrade), "\"10\"");
    // Codes placed under keys are written quoted, so Buy and LimitUp both go out as "1".
    EXPECT_EQ(json::write(json::Value{{"losh", wire_code(BSAction::Buy)}, {"txpt", wire_code(PriceType::LimitUp)}}),
              R"({"losh":"1","txpt":"1"})");
}

TEST(WireCode, VariantsPrintAsTheirBareNames) {
    // The formatter does not apply the requested width, so the name prints without padding.
    EXPECT_EQ(fmt::format("[{:>20}]", MarketType::IntradayOdd), "[IntradayOdd]");
    EXPECT_EQ(fmt::format("{}", FunctionType::BatchOrderDetail), "BatchOrderDetail");
}

}  // namespace
}  // namespace sdk_core::tavik::constants

// The server calls the services make: each row binds a method and its interface to the
// request record it sends and to its kind. Awaited calls wait for their reply and are never
// signed; signed calls (the eight order calls) are signed when the connector holds a signer
// and hand their pending reply back.
#pragma once

#include "tavik/methods/request.hpp"
#include "tavik/models/auth/login_request.hpp"
#include "tavik/models/futopt/symbol_request.hpp"
#include "tavik/models/stock/batch_request.hpp"
#include "tavik/models/stock/command_request.hpp"
#include "tavik/models/stock/order_request.hpp"
#include "tavik/models/stock/query_request.hpp"

namespace sdk_core::tavik::methods {

enum class CallKind : std::uint8_t { Awaited, Signed };

template <models::RequestRecord Record, CallKind Kind>
struct ServerCall {
    using record = Record;
    static constexpr CallKind kind = Kind;
    Method method;
};
template <class Record>
using Awaited = ServerCall<Record, CallKind::Awaited>;
template <class Record>
using Signed = ServerCall<Record, CallKind::Signed>;

namespace detail {
namespace stock = models::stock;
namespace query = models::stock::query;
template <class Data>
using Command = stock::Command<Data>;
}  // namespace detail

// Account and order queries.
inline constexpr Awaited<detail::Command<detail::query::Inventory>> kInventories{{"WktXBFTXAcc", "ICPXBF"}};
inline constexpr Awaited<detail::Command<detail::query::UnrealizedProfit>> kUnrealizedGainsAndLoses{
    {"RepXBBASLDR", "ICPXBB"}};
inline constexpr Awaited<detail::Command<detail::query::BankRemain>> kBankRemain{{"RepXBBASLDR", "ICPXBB"}};
// Realized profit and loss, and its summary.
inline constexpr Awaited<detail::Command<detail::query::RealizedProfit>> kRealizedGainsAndLoses{
    {"RepXBBOPLDR", "ICPXBB"}};
inline constexpr Awaited<detail::Command<detail::query::QuerySettlementsRequest>> kQuerySettlement{
    {"RepXBBOPLDR", "ICPXBB"}};
inline constexpr Awaited<detail::Command<detail::query::MaintenanceNew>> kMaintenance{{"MTMXPXFIAST", "XCPRAL"}};
// Margin and short-sale quota, and day-trade and stock information.
inline constexpr Awaited<detail::Command<detail::query::MarginLoanQuota>> kMarginQuota{{"RepXBIFSINS", "ICPXBI"}};
// Today's order results, with or without details.
inline constexpr Awaited<detail::Command<detail::query::OrderResultRequest>> kGetOrderResults{
    {"GetXBFTXOrd", "ICPXBF"}};
inline constexpr Awaited<detail::Command<detail::query::OrderHistoryRequest>> kOrderHistory{
    {"GetXBFTXOrd", "ICPXBF"}};
inline constexpr Awaited<detail::Command<detail::query::DealtHistoryRequest>> kFilledHistory{
    {"GetXBFTXFIL", "ICPXBF"}};
inline constexpr Awaited<detail::Command<detail::stock::BatchOrderListRequest>> kBatchOrderLists{
    {"BatXBFTXOrd", "ICPXBF"}};
inline constexpr Awaited<detail::Command<detail::stock::BatchOrderDetailRequest>> kBatchOrderDetail{
    {"BatXBFTXOrd", "ICPXBF"}};
// Sent without account and common part.
inline constexpr Awaited<detail::Command<models::futopt::FutOptItems>> kFutureOptionMapping{
    {"GetNFOMacomExt", "TAOBOConMgmt"}};
inline constexpr Awaited<detail::Command<detail::stock::RecoverEvent>> kRecoverEventData{{"XCPRecover", ""}};

// Logins and the realtime-token exchange.
inline constexpr Awaited<models::auth::AuthenticatePhase1> kLoginFirstStep{{"AthMFAAUTHN", ""}};
inline constexpr Awaited<models::auth::AuthenticatePhase2> kLoginSecondStep{{"AthMFAAUTHN", ""}};
inline constexpr Awaited<models::auth::DMAAuthenticate> kDmaLogin{{"AthPWDAUTHN", ""}};
inline constexpr Awaited<models::auth::AuthEncrypt> kExchangeRealtimeToken{{"Ath3rdAUTHN", ""}};

// The eight order calls.
inline constexpr Signed<detail::Command<detail::stock::Order>> kPlaceOrder{{"SetXBFTXOrd", "ICPXBF"}};
inline constexpr Signed<detail::Command<detail::stock::CancelOrderRecord>> kCancelOrder{{"SetXBFTXOrd", "ICPXBF"}};
inline constexpr Signed<detail::Command<detail::stock::ModifyPrice>> kModifyPrice{{"SetXBFTXOrd", "ICPXBF"}};
inline constexpr Signed<detail::Command<detail::stock::ModifyQuantity>> kModifyQuantity{{"SetXBFTXOrd", "ICPXBF"}};
inline constexpr Signed<detail::Command<detail::stock::BatchPlaceRecord>> kBatchPlaceOrder{{"BatXBFTXOrd", "ICPXBF"}};
// Of each order result only `seq_no` is sent.
template <class OrderResultLike>
inline constexpr Signed<detail::Command<detail::stock::BatchCancelRecord<OrderResultLike>>> kBatchCancelOrder{
    {"BatXBFTXOrd", "ICPXBF"}};
inline constexpr Signed<detail::Command<detail::stock::BatchPriceRecord>> kBatchModifyPrice{{"BatXBFTXOrd", "ICPXBF"}};
inline constexpr Signed<detail::Command<detail::stock::BatchQuantityRecord>> kBatchModifyQuantity{
    {"BatXBFTXOrd", "ICPXBF"}};

}  // namespace sdk_core::tavik::methods

// AccountReplies: the login accounts and the position, profit, settlement, maintenance, balance
// and quota records, read from reply bodies as the queries read them.
#include <Python.h>

#include <string>
#include <utility>
#include <vector>

#include "probe/probe.hpp"
#include "py_model/account.hpp"
#include "py_model/position.hpp"
#include "py_model/settlement.hpp"

namespace tavik_oxa::probe {

namespace {

namespace cf = class_frame;
namespace json = sdk_core::json;
namespace models = sdk_core::tavik::models;
namespace stock = models::stock;
namespace profit = stock::profit;

// The whole body is read as the login reply and turned into the account list; a body that fails to
// deserialise returns that error unchanged.
sdk_core::Result<std::vector<models::auth::Account>> accounts(const json::Document& body) {
    auto reply = models::deserialize<models::auth::AccountResponse>(body);
    if (!reply) return std::unexpected(reply.error());
    return models::auth::Account::list_from_login_reply(*reply);
}

// The list that List reads from the `block` of the reply record Response.
template <class Response, auto List>
decltype(List(std::nullopt)) from_block(const json::Document& body) {
    // part_of reads only Response::block; a failed read passes its error on, otherwise the block
    // goes to List. The return type is List's result when called with std::nullopt, so List must
    // accept an optional block.
    auto block = part_of<Response, &Response::block>(body);
    if (!block) return std::unexpected(block.error());
    return List(std::move(*block));
}

// A method of its own because, besides the body, it takes the query's start and end dates for
// list_from_reply.
struct RealizedSummaries {
    static constexpr const char* name = "realized_summary";
    static constexpr bool is_static = true;
    static constexpr std::array parameters{"body", "start_date", "end_date"};
    static cf::Ref call(std::string body, std::string start_date, std::string end_date) {
        auto block = part_of<profit::RealizedResponse, &profit::RealizedResponse::block>(parse(body));
        // A block that cannot be read raises ValueError with the error's message.
        if (!block) cf::raise(PyExc_ValueError, block.error().message());
        return objects(
            profit::RealizedSummary::list_from_reply(std::move(*block), std::move(start_date), std::move(end_date)));
    }
};

// Reads the reply's data member, not a block, and passes the account and branch numbers to
// from_reply along with it.
struct Maintenance {
    static constexpr const char* name = "maintenance";
    static constexpr bool is_static = true;
    static constexpr std::array parameters{"body", "account_no", "branch_no"};
    static cf::Ref call(std::string body, std::string account_no, std::string branch_no) {
        namespace maintenance = stock::maintenance;
        using Response = maintenance::MaintenanceNewResponse;
        auto data = part_of<Response, &Response::data>(parse(body));
        if (!data) cf::raise(PyExc_ValueError, data.error().message());
        return objects(
            maintenance::MaintenanceData::from_reply(std::move(*data), std::move(account_no), std::move(branch_no)));
    }
};

// Names are char arrays with static storage so they can be template arguments of ReadBody.
constexpr char accounts_name[] = "accounts";
constexpr char inventories_name[] = "inventories";
constexpr char unrealized_name[] = "unrealized";
constexpr char realized_name[] = "realized";
constexpr char settlement_name[] = "settlement";
constexpr char bank_remain_name[] = "bank_remain";
constexpr char margin_quota_name[] = "margin_quota";
constexpr char daytrade_name[] = "daytrade";

// Record is NoRecord, so the methods act on the bodies they are given; each ReadBody pairs a
// method name with the function that reads its body.
struct AccountRepliesDecl {
    using Record = NoRecord;
    static constexpr const char* name = "AccountReplies";
    using methods = cf::Methods<
        ReadBody<accounts_name, &accounts>,
        ReadBody<inventories_name,
                 &from_block<stock::inventory::InventoryResponse, &stock::inventory::Inventory::list_from_reply>>,
        ReadBody<unrealized_name, &from_block<profit::UnrealizedResponse, &profit::UnrealizedData::list_from_reply>>,
        ReadBody<realized_name, &from_block<profit::RealizedResponse, &profit::Realized::list_from_reply>>,
        RealizedSummaries,
        ReadBody<settlement_name, &from_block<stock::settlement::SettlementResponse,
                                              &stock::settlement::SettlementData::from_reply>>,
        Maintenance,
        ReadBody<bank_remain_name, &stock::balance::BankRemain::from_reply>,
        ReadBody<margin_quota_name, &stock::quota::MarginShortQuota::from_reply>,
        ReadBody<daytrade_name, &stock::quota::DayTradeStockInfo::from_reply>>;
};

// The all-null entry ends the table, as PyModule_AddFunctions requires; copy_account takes exactly
// one argument (METH_O).
PyMethodDef functions[] = {
    {"copy_account", copy_of<py_model::AccountClass>, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void add_account_probes(PyObject* module) {
    // The functions are added before the class; a failing status goes to check_status.
    cf::check_status(PyModule_AddFunctions(module, functions));
    cf::Class<AccountRepliesDecl>::add_to_module(module);
}

}  // namespace tavik_oxa::probe

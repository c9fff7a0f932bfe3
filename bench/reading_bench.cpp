// Time of the incoming road of one order reply: read the text, classify it, check its status and
// read its order record. Usage: reading-bench [iterations]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/reader.hpp"
#include "tavik/models/record.hpp"
#include "tavik/types/incoming_message.hpp"
#include "tavik/types/response_status.hpp"

namespace {

using namespace sdk_core;
using namespace sdk_core::tavik;

// A record of the size and forms of an order result, with its change history.
struct Change {
    std::optional<std::int32_t> oxtp;
    std::string tttm;
    std::optional<std::int64_t> ttov;
    std::optional<std::int64_t> txvs;
    std::optional<double> ttor;
    std::optional<double> txvp;

    static constexpr std::string_view record_name = "Change";
    static constexpr auto fields() {
        using namespace models::wire;
        using C = Change;
        return std::array{optional<&C::oxtp>("_oxtp"), required<&C::tttm>("tttm"), optional<&C::ttov>("ttov"),
                          optional<&C::txvs>("txvs"),  optional<&C::ttor>("ttor"), optional<&C::txvp>("txvp")};
    }
};

struct History {
    std::optional<std::vector<Change>> list;
    static constexpr std::string_view record_name = "Wrapper";
    static constexpr auto fields() {
        using namespace models::wire;
        return std::array{optional<&History::list>("XBFTXSTTS")};
    }
};

struct OrderRecord {
    std::optional<std::int32_t> oxtp;
    std::string date;
    std::string txse;
    std::string comp;
    std::string sett;
    std::optional<std::string> comm;
    std::optional<std::int32_t> asty;
    std::optional<std::string> mark;
    std::optional<std::string> symb;
    std::optional<std::int32_t> lino;
    std::optional<std::int32_t> sess;
    std::optional<std::int32_t> stts;
    std::optional<constants::BSAction> losh;
    std::optional<constants::PriceType> txpt;
    std::optional<double> txpr;
    std::optional<std::int64_t> txsh;
    std::optional<constants::TimeInForce> txcn;
    std::optional<constants::OrderType> txtr;
    std::optional<std::int32_t> txex;
    std::optional<std::int64_t> txem;
    std::optional<std::string> clor;
    std::optional<std::string> tttm;
    std::optional<std::string> errm;
    std::optional<std::vector<Change>> details;

    static constexpr std::string_view record_name = "OrderRecord";
    static constexpr auto fields() {
        using namespace models::wire;
        using O = OrderRecord;
        return std::array{optional<&O::oxtp>("_oxtp"),
                          required<&O::date>("date"),
                          required<&O::txse>("txse"),
                          required<&O::comp, NumberText>("comp"),
                          required<&O::sett>("sett"),
                          optional<&O::comm>("comm"),
                          optional<&O::asty>("asty"),
                          optional<&O::mark>("mark"),
                          optional<&O::symb>("symb"),
                          optional<&O::lino>("lino"),
                          optional<&O::sess>("sess"),
                          optional<&O::stts>("stts"),
                          defaulted<&O::losh, OptCode<constants::BSAction>>("losh"),
                          defaulted<&O::txpt, OptCode<constants::PriceType>>("txpt"),
                          optional<&O::txpr>("txpr"),
                          optional<&O::txsh>("txsh"),
                          defaulted<&O::txcn, OptCode<constants::TimeInForce>>("txcn"),
                          defaulted<&O::txtr, OptCode<constants::OrderType>>("txtr"),
                          optional<&O::txex>("txex"),
                          defaulted<&O::txem, Rounded>("txem"),
                          optional<&O::clor>("clor"),
                          optional<&O::tttm>("tttm"),
                          optional<&O::errm>("errm"),
                          defaulted<&O::details, Lenient<&History::list>>("XBFTXSTTS")};
    }
};

constexpr std::string_view reply =
    R"({"Z":0,"_code":0,"_mesg":"","_oprn":"XBFTXORD","_requestID":"4711","_time":"09:00:01.123"})"
    R"({"TASystem":{"oprn":"XBFTXORD"},)"
    R"("TAStatus":{"cause":"","code":0,"count":1,"date":"20240102","erro":"0","time":"090001"},)"
    R"("XBFTXORD":{"_oxtp":0,"asty":0,"clor":"my-order","comm":"A0001","comp":6460,"date":"20240102",)"
    R"("errm":"","lino":0,"losh":1,"mark":"TSE","sett":"0012345","sess":0,"stts":10,"symb":"2330",)"
    R"("ttor":0,"ttov":0,"ttpt":0,"tttm":"090001123","txcn":0,"txem":0,"txex":0,"txpr":580.5,"txpt":0,)"
    R"("txse":"1234567","txsh":1000,"txtr":0,"txun":1000,"txvp":580.5,"txvs":1000,)"
    R"("XBFTXSTTS":{"XBFTXSTTS":[{"_oxtp":0,"tttm":"090001123","ttov":0,"txvs":1000,"ttor":0,"txvp":580.5},)"
    R"({"_oxtp":15,"tttm":"090130456","ttov":1000,"txvs":1000,"ttor":580.5,"txvp":579}]}}})";

template <class F>
void measure(const char* what, long iterations, F&& step) {
    for (long i = 0; i < iterations / 10; ++i) step();  // warm up
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) step();
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    std::printf("%-44s %10.0f ns/op\n", what, spent.count() / static_cast<double>(iterations));
}

}  // namespace

int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
    std::size_t sink = 0;
    const auto body_text = reply.substr(reply.find("}{") + 1);

    measure("nlohmann::json::parse (body, for reference)", iterations,
            [&] { sink += json::Value::parse(body_text).size(); });
    measure("json::parse (body)", iterations, [&] { sink += json::parse(body_text)->size(); });
    measure("IncomingMessage::parse (frame)", iterations, [&] {
        auto m = types::IncomingMessage::parse(reply);
        sink += m->request_id.size();
    });
    measure("classify, check status, read order record", iterations, [&] {
        auto m = types::IncomingMessage::parse(reply);
        auto body = types::check_response_status(std::move(m->body));
        auto order = models::deserialize<OrderRecord>(std::move((*body)["XBFTXORD"]));
        sink += order->details->size();
    });
    std::printf("(%zu)\n", sink);
    return 0;
}

// Time of reading replies and notices into their records, each beside nlohmann::json::parse of
// the same text in the same run: blocks of the two alternate, and the medians of the blocks are
// compared. Usage: reading-bench [blocks]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "json/document.hpp"
#include "tavik/models/stock/filled.hpp"
#include "tavik/models/stock/order_result.hpp"
#include "tavik/notice_parsers.hpp"
#include "tavik/types/response_status.hpp"

namespace {

using namespace sdk_core;
using namespace sdk_core::tavik;
using models::stock::filled::FilledData;
using models::stock::order_result::OrderResult;
using Clock = std::chrono::steady_clock;

// Two members written without braces. Main wraps each reply as "{" + status + "," + payload + "}",
// so every reply carries the same status and operation.
constexpr std::string_view status =
    R"("TAStatus":{"cause":"","code":0,"count":1,"date":"20240102","erro":"0","time":"090001"},)"
    R"("TASystem":{"oprn":"XBFTXORD"})";

// One order as the gateway sends it, with two changes in its history.
std::string order_text(int n) {
    // Doubled braces are literal braces in fmt. n fills `comm` as four zero-padded digits and
    // `txse` as 1000000 + n; n = 1 gives "A0001" and "1000001".
    return fmt::format(
        R"({{"_oxtp":15,"asty":0,"clor":"my-order","comm":"A{:04}","comp":6460,"date":"20240102","domn":1,)"
        R"("lino":0,"losh":1,"mark":"TSE","sess":0,"sett":"0012345","symb":"2330","ttor":580.5,"ttov":1000,)"
        R"("ttpt":0,"ttst":10,"tttm":"090130456","txcn":0,"txem":0,"txen":"改價成功","txex":0,"txpr":580.5,)"
        R"("txpt":0,"txse":"{:07}","txsh":1000,"txst":10,"txtr":0,"txun":1000,"txvp":579,"txvs":1000,)"
        R"("XBFTXSTTS":{{"XBFTXSTTS":[{{"tttp":0,"tttm":"090001123","ttov":0,"ttva":1000,"ttra":580.5}},)"
        R"({{"tttp":15,"tttm":"090130456","ttov":1000,"ttva":1000,"ttor":580.5,"ttra":579}}]}}}})",
        n, 1000000 + n);
}

// n % 10000 keeps `comm` at four digits. For n = 999, fxse is "F00999" and txse is "1000999".
std::string fill_text(int n) {
    return fmt::format(
        R"({{"agpr":580.5,"agsh":1000,"clor":"my-order","comm":"A{:04}","comp":6460,"date":"20240102",)"
        R"("fxpr":580,"fxse":"F{:05}","fxtm":"090130456","losh":1,"sett":"0012345","symb":"2330",)"
        R"("txse":"{:07}","txtr":0,"txen":"成交","ttck":"0"}})",
        n % 10000, n, 1000000 + n);
}

// Elements are joined with commas and no trailing comma; a count of 0 gives an empty string. Each
// element gets its index, starting at 0.
template <class F>
std::string joined(int count, F element) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        out += element(i);
    }
    return out;
}

// Nanoseconds per call of each of the two steps, as the medians of alternating blocks.
template <class Ref, class Ours>
void compare(const char* what, int blocks, Ref&& reference, Ours&& ours) {
    // Blocks of about 20 ms.
    const auto once = Clock::now();
    // One reference call sizes the blocks. At 50,000 ns a call, per_block = 2e7 / 50,000 = 400.
    // The max with 1.0 avoids dividing by zero, and the max with 1 keeps at least one call when a
    // single call takes longer than 20 ms. Both sides run the same count.
    reference();
    const auto one = std::chrono::duration<double, std::nano>(Clock::now() - once).count();
    const long per_block = std::max(1L, static_cast<long>(2e7 / std::max(one, 1.0)));
    auto block = [per_block](auto& step) {
        const auto start = Clock::now();
        for (long i = 0; i < per_block; ++i) step();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(per_block);
    };
    std::vector<double> ref_times, our_times;
    // Warm-up blocks whose times are discarded.
    block(reference);  // warm up
    block(ours);
    for (int b = 0; b < blocks; ++b) {
        ref_times.push_back(block(reference));
        our_times.push_back(block(ours));
    }
    // Upper middle on even counts; never empty, since `blocks` is at least 1.
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ref = median(ref_times);
    const double our = median(our_times);
    // A ratio above 1 means the project's reading is slower than the reference.
    std::printf("%-46s %12.0f ns %12.0f ns %7.2fx\n", what, ref, our, our / ref);
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::size_t sink = 0;

    const std::string one_order = "{" + std::string(status) + R"(,"XBFTXORD":)" + order_text(1) + "}";
    // The orders sit in an array under a member of the same name, nested one object down.
    const std::string hundred_orders = "{" + std::string(status) + R"(,"XBFTXORDS":{"XBFTXORDS":[)" +
                                       joined(100, order_text) + "]}}";
    const std::string thousand_fills = "{" + std::string(status) + R"(,"XBFTXFILS":{"XBFTXFILS":[)" +
                                       joined(1000, fill_text) + "]}}";
    const std::string fill_notice = fill_text(1);

    // The returned closure holds `text` by reference; the strings in main outlive every compare
    // call.
    auto reference = [&sink](const std::string& text) {
        return [&sink, &text] { sink += json::Value::parse(text).size(); };
    };
    // The reply road after the frame is split: parse the body, check its status, read its records.
    auto reply_body = [](const std::string& text) {
        // Unchecked: the parse result is dereferenced and the status result taken with value(), so
        // every text given here must parse and pass the status check.
        return types::check_response_status(*json::Document::parse(text)).value();
    };

    std::printf("%-46s %15s %15s %8s\n", "text read (same text for both)", "nlohmann::parse", "project", "ratio");
    compare("one-order reply: parse only", blocks, reference(one_order),
            [&] { sink += json::Document::parse(one_order)->root().size(); });
    compare("one-order reply: parse, check, OrderResult", blocks, reference(one_order), [&] {
        sink += OrderResult::from_reply(reply_body(one_order))->seq_no.size();
    });
    compare("100-order reply: parse, check, OrderResult list", blocks, reference(hundred_orders), [&] {
        sink += OrderResult::list_from_reply(reply_body(hundred_orders))->size();
    });
    compare("1,000-fill history: parse only", blocks, reference(thousand_fills),
            [&] { sink += json::Document::parse(thousand_fills)->root().size(); });
    compare("1,000-fill history: parse, check, FilledData list", blocks, reference(thousand_fills), [&] {
        sink += FilledData::list_from_reply(reply_body(thousand_fills))->size();
    });
    compare("fill notice: parse, notice text and FilledData", blocks, reference(fill_notice), [&] {
        // The notice is a bare fill body with no status, read straight from the parsed document.
        sink += parse_filled_notify(*json::Document::parse(fill_notice))->text->size();
    });
    // Printing `sink` keeps the results of the timed steps used.
    std::printf("(%zu)\n", sink);
    return 0;
}

// Cost of the default logging on the notice path: each step reads a fill notice as the
// message-handling thread does (classify the text, read the FilledData) and logs the lines that
// path logs, through the installed file logger: the Debug line of the text and the notify line of
// the body. "off" is the same without the lines, as when no logger listens: nothing of them is
// built. A block ends when the file logger has written everything it holds, so the writing is
// inside the time. Blocks alternate; medians and their ratio are printed, and the write() calls
// per line of the file logger.
// Usage: logging-bench [notices-per-block] [blocks]
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "json/json.hpp"
#include "logging/outputs.hpp"
#include "logging/redact.hpp"
#include "tavik/notice_parsers.hpp"
#include "tavik/types/incoming_message.hpp"

namespace {

using namespace sdk_core;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "sdk_core::tavik::ws_connector";

long write_calls() {
    std::ifstream in("/proc/self/io");
    for (std::string key; in >> key;) {
        long value = 0;
        if (!(in >> value)) break;
        if (key == "syscw:") return value;
    }
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int notices = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20'000;
    const int blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

    std::string pattern = (std::filesystem::temp_directory_path() / "logging-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    if (!logging::install(logging::make_file_logger(folder, [] { return std::chrono::system_clock::now(); }),
                          logging::Level::Debug)) {
        return 1;
    }

    const std::string text =
        R"({"_c":"N","_t":"N.XBFTXFIL","U":"u1"}{"agpr":580.5,"agsh":1000,"clor":"my-order","comm":"A0001","comp":6460,)"
        R"("date":"20240102","fxpr":580,"fxse":"F00001","fxtm":"090130456","losh":1,"sett":"0012345",)"
        R"("symb":"2330","txse":"1000001","txtr":0,"txen":"成交","ttck":"0"})";
    std::size_t sink = 0;
    long lines = 0;
    auto step = [&](bool logs) {
        auto incoming = tavik::types::IncomingMessage::parse(text);
        if (logs) {
            SDK_LOG_DEBUG(kTarget, "[ws response body]{}", logging::shown_text(text));
            SDK_LOG_MASKED(logging::Level::Info, "notify", "[notify filled] body=", incoming->body);
        }
        sink += tavik::parse_filled_notify(std::move(incoming->body))->text->size();
    };
    auto block = [&](bool logs) {
        const auto start = Clock::now();
        for (int i = 0; i < notices; ++i) step(logs);
        logging::flush();
        return static_cast<double>(notices) / std::chrono::duration<double>(Clock::now() - start).count();
    };

    block(false);  // warm up
    block(true);
    std::vector<double> with_logs, without;
    long writes = 0;
    for (int b = 0; b < blocks; ++b) {
        without.push_back(block(false));
        const long before = write_calls();
        with_logs.push_back(block(true));
        writes += write_calls() - before;
        lines += 2L * notices;
    }
    const double a = median(with_logs);
    const double b = median(without);
    std::printf("fill notices read and logged, %d per block, %d blocks each, alternating\n", notices, blocks);
    std::printf("  logging on (file logger)   %12.0f notices/s\n", a);
    std::printf("  logging off (no lines)     %12.0f notices/s\n", b);
    std::printf("  time on / off              %12.2fx (target <= 1.10)\n", b / a);
    std::printf("  write() calls per line     %12.4f (target <= 0.1)  (%zu)\n",
                static_cast<double>(writes) / static_cast<double>(lines), sink);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}

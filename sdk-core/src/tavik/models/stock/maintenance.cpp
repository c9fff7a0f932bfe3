/*
 * Builds MaintenanceData from the kept `XPXFIAST` value of a maintenance reply. from_reply first
 * reads the date, account and branch, each at its own pointer and each with a fallback when
 * absent. It then reads the detail list if present, and finally the summary from the whole value.
 * The helpers turn every reading failure into a ResponseParseError, and the first failure ends the
 * call.
 */
#include "tavik/models/stock/maintenance.hpp"

#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "tavik/models/reply.hpp"

namespace sdk_core::tavik::models::stock::maintenance {
namespace {

using types::SdkError;

// Gives today's date as eight digits from local time; tm_year counts from 1900 and tm_mon from 0.
// For example, tm_year 124, tm_mon 0 and tm_mday 2 give "20240102". The result is empty text if
// the conversion fails.
std::string today_local() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (::localtime_r(&now, &tm) == nullptr) return {};
    return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Error unreadable(const Error& reading) { return parse_failure(SdkError::Kind::ResponseParseError, reading); }

// The value at `pointer` read by `read`, or `otherwise` when there is none.
template <class Read>
Result<std::string> text_or(json::Node data, std::string_view pointer, Read read, std::string otherwise) {
    // select has three outcomes: an error when the path runs through a value of the wrong shape,
    // an empty optional when nothing is there, or the node itself.
    auto node = select(data, pointer);
    if (!node) return std::unexpected(unreadable(node.error()));
    if (!*node) return otherwise;
    auto text = read(**node);
    if (!text) return std::unexpected(unreadable(text.error()));
    return std::move(*text);
}

// Only integers pass; a JSON string such as "6460" is refused, while the number 6460 becomes
// "6460".
Result<std::string> integer_text(json::Node node) {
    auto n = read_i64(node);
    if (!n) return std::unexpected(std::move(n.error()));
    return std::to_string(*n);
}

}  // namespace

Result<MaintenanceData> MaintenanceData::from_reply(std::optional<json::Value> kept, std::string account_no,
                                                    std::string branch_no) {
    if (!kept) return std::unexpected(SdkError(SdkError::Kind::EmptyTargetResponseError));
    const json::Document document(*kept);
    const std::optional<json::Node> data = document.root();
    // today_local() runs on every call because it is an argument, even when "/scvd" is present.
    auto date = text_or(*data, "/scvd", &read_text, today_local());
    if (!date) return std::unexpected(std::move(date.error()));
    auto account = text_or(*data, "/ptid", &read_text, std::move(account_no));
    if (!account) return std::unexpected(std::move(account.error()));
    // The branch must be an integer, unlike the date and account, which are read as text.
    auto branch = text_or(*data, "/comp", &integer_text, std::move(branch_no));
    if (!branch) return std::unexpected(std::move(branch.error()));

    std::vector<MaintenanceDetail> details;
    // A missing wrapper or inner list leaves `details` empty; a present value of the wrong shape
    // is an error.
    auto list = select(*data, "/XPXFSINSS/XPXFSINSS");
    if (!list) return std::unexpected(unreadable(list.error()));
    if (*list) {
        auto read = read_list<MaintenanceDetail>(**list);
        if (!read) return std::unexpected(unreadable(read.error()));
        details = std::move(*read);
    }
    // The summary's keys stand at the value's top level, beside the ones read above.
    auto summary = deserialize<MaintenanceSummary>(*data);
    if (!summary) return std::unexpected(unreadable(summary.error()));
    return MaintenanceData{.date = std::move(*date),
                           .branch_no = std::move(*branch),
                           .account = std::move(*account),
                           .maintenance_summary = std::move(*summary),
                           .maintenance_detail = std::move(details)};
}

}  // namespace sdk_core::tavik::models::stock::maintenance

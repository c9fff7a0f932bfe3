// The status block of a gateway reply, and the check that turns a failed reply into an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/document.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::types {

// The status block with its texts held as `Text`: std::string for a record of its own,
// std::string_view for one read in place from a reply, which stays as it is.
template <class Text>
struct BasicTAStatus {
    Text date;
    Text time;
    std::int64_t code = 0;   // 0 means success
    std::int64_t count = 0;  // not used
    std::optional<Text> cause;  // the gateway's explanation of a failure
    std::optional<Text> erro;   // "0" or absent means no error

    // A non-zero code, or an error code other than exactly "0".
    [[nodiscard]] bool is_failed() const noexcept { return code != 0 || (erro && *erro != "0"); }

    static constexpr std::string_view record_name = "TAStatus";
    static constexpr auto fields() {
        using namespace models::wire;
        using S = BasicTAStatus;
        return std::array{required<&S::date>("date"),   required<&S::time>("time"),
                          required<&S::code>("code"),   required<&S::count>("count"),
                          optional<&S::cause>("cause"), optional<&S::erro>("erro")};
    }
};

using TAStatus = BasicTAStatus<std::string>;
using TAStatusView = BasicTAStatus<std::string_view>;

// Gives the reply body back unchanged when the reply succeeded. A reply whose "/TASystem" has
// `oprn` "BatXBFTXOrd" (batch orders) and one without "/TAStatus" pass unchecked. A failed status
// is SdkError ResponseError with its `cause` (empty when absent); a status block that cannot be
// read is SdkError ResponseParseError with the reading error's text.
[[nodiscard]] Result<json::Document> check_response_status(json::Document body);

}  // namespace sdk_core::tavik::types

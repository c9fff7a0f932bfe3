// The status block of a gateway reply, and the check that turns a failed reply into an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::types {

struct TAStatus {
    std::string date;
    std::string time;
    std::int64_t code = 0;   // 0 means success
    std::int64_t count = 0;  // not used
    std::optional<std::string> cause;  // the gateway's explanation of a failure
    std::optional<std::string> erro;   // "0" or absent means no error

    // A non-zero code, or an error code other than exactly "0".
    [[nodiscard]] bool is_failed() const noexcept { return code != 0 || (erro && *erro != "0"); }

    static constexpr std::string_view record_name = "TAStatus";
    static constexpr auto fields() {
        using namespace models::wire;
        return std::array{required<&TAStatus::date>("date"),   required<&TAStatus::time>("time"),
                          required<&TAStatus::code>("code"),   required<&TAStatus::count>("count"),
                          optional<&TAStatus::cause>("cause"), optional<&TAStatus::erro>("erro")};
    }
};

// Gives the reply body back unchanged when the reply succeeded. A reply whose "/TASystem" has
// `oprn` "BatXBFTXOrd" (batch orders) and one without "/TAStatus" pass unchecked. A failed status
// is SdkError ResponseError with its `cause` (empty when absent); a status block that cannot be
// read is SdkError ResponseParseError with the reading error's text.
[[nodiscard]] Result<json::Value> check_response_status(json::Value body);

}  // namespace sdk_core::tavik::types

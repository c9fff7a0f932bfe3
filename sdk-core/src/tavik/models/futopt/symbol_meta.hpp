// One entry of the futures/options symbol list, from which the symbol maps are built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::futopt {

// The field names are the wire keys.
struct FutOptSymbolMeta {
    std::string txsy;  // may be empty
    std::string symb;
    std::optional<std::int32_t> sptp;
    std::optional<std::string> orsy;
    std::string type;  // kind of entry, any JSON number as its shortest text ("1")

    static constexpr std::string_view record_name = "FutOptSymbolMeta";
    static constexpr auto fields() {
        using namespace wire;
        using M = FutOptSymbolMeta;
        return std::array{required<&M::txsy>("txsy"), required<&M::symb>("symb"), optional<&M::sptp>("sptp"),
                          optional<&M::orsy>("orsy"), required<&M::type, NumberText>("type")};
    }
    friend bool operator==(const FutOptSymbolMeta&, const FutOptSymbolMeta&) = default;

    // The entries at "/NFOMACOMS/NFOMACOMS" of the symbol-mapping reply, in order. Nothing there:
    // EmptyTargetResponseError; an entry that cannot be read: OtherError with the reading error's
    // text; a value there that is no list: ResponseParseError.
    [[nodiscard]] static Result<std::vector<FutOptSymbolMeta>> list_from_reply(const json::Document& body);
};

}  // namespace sdk_core::tavik::models::futopt

// One batch of orders as the gateway lists it; also the public record users see and hand back
// to ask for the batch's orders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/json.hpp"
#include "tavik/models/record.hpp"

namespace sdk_core::tavik::models::stock::batch {

struct BatchResult {
    std::int32_t function_type = 0;  // the raw operation code
    std::string date;
    std::string branch_no;
    std::string account;
    std::string batch_seq_no;

    static constexpr std::string_view record_name = "BatchResult";
    static constexpr auto fields() {
        using namespace wire;
        using B = BatchResult;
        return std::array{required<&B::function_type>("_oxtp"), required<&B::date>("date"),
                          required<&B::branch_no, NumberText>("comp"), required<&B::account>("sett"),
                          required<&B::batch_seq_no>("txse")};
    }

    // The batches at "/XBFTXORDS/XBFTXORDS" of a reply body: none there is the empty list; a value
    // there that is no list, or a batch that cannot be read, is ResponseParseError.
    [[nodiscard]] static Result<std::vector<BatchResult>> list_from_reply(const json::Document& body);

    friend bool operator==(const BatchResult&, const BatchResult&) = default;
};

}  // namespace sdk_core::tavik::models::stock::batch

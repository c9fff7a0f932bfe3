// Helpers of the record-reading tests: JSON text in, records or error texts out.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "error.hpp"
#include "json/document.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"
#include "tavik/models/record.hpp"
#include "tavik/types/errors.hpp"

namespace sdk_core::testing {

inline json::Value parse_json(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? std::move(*v) : json::Value();
}

// The text read as the connector reads a reply or notice body.
inline json::Document read_json(std::string_view text) {
    auto v = json::Document::parse(std::string(text));
    EXPECT_TRUE(v.has_value()) << text;
    return v ? std::move(*v) : json::Document();
}

// The reading error's text of reading `text` as R, or "<read>" when it reads.
template <class R>
std::string error_reading(std::string_view text) {
    auto r = tavik::models::deserialize<R>(parse_json(text));
    return r ? std::string("<read>") : r.error().message();
}

// An SdkError of the kind, with its text payload when one is given.
inline Error sdk_error(tavik::types::SdkError::Kind kind) { return tavik::types::SdkError(kind); }
inline Error sdk_error(tavik::types::SdkError::Kind kind, std::string text) {
    return tavik::types::SdkError(kind, std::move(text));
}

}  // namespace sdk_core::testing

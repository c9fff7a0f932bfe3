// Early return for the decoding steps of the certificate readers: a failed step hands its
// error up, a successful one binds its value to `name`.
#pragma once

#include <expected>
#include <utility>

#define CERT_TRY(name, expr)                                                         \
    auto name##_result_ = (expr);                                                    \
    if (!name##_result_) return std::unexpected(std::move(name##_result_.error()));  \
    auto name = std::move(*name##_result_)

#define CERT_CHECK(expr) \
    if (auto check_result_ = (expr); !check_result_) return std::unexpected(std::move(check_result_.error()))

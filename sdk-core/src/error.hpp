// The error object that core operations return in place of their result.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "tavik/types/errors.hpp"

namespace sdk_core {

// The transport's unit errors.
enum class TransportError : std::uint8_t {
    ConnectionClosed,  // "Unable to make method calls because underlying connection is closed"
    Timeout,           // "The event waited for never came"
    // An order whose request went out when the connection ended before its reply: the
    // gateway may have booked it.
    ClosedAfterOrderSent,  // the ConnectionClosed text, then "; the order was sent, check get_order_results"
    Interrupted,           // the caller's thread was interrupted while the call waited
};

// Where a plain-text error came from; only its text is ever shown.
enum class TextSource : std::uint8_t { Plain, Json, Io, WebSocket, Http, Url };

struct TextError {
    TextSource source = TextSource::Plain;
    std::string text;
    friend bool operator==(const TextError&, const TextError&) = default;
};

// Holds exactly one error value of any kind the system produces.
class Error {
public:
    using Value = std::variant<tavik::types::SdkError, tavik::types::CertError, tavik::types::DmaError,
                               tavik::types::OrderCheckError, TransportError, TextError>;

    Error(tavik::types::SdkError e) : value_(std::move(e)) {}          // NOLINT(google-explicit-constructor)
    Error(tavik::types::CertError e) : value_(std::move(e)) {}         // NOLINT(google-explicit-constructor)
    Error(tavik::types::DmaError e) : value_(std::move(e)) {}          // NOLINT(google-explicit-constructor)
    Error(tavik::types::OrderCheckError e) : value_(std::move(e)) {}   // NOLINT(google-explicit-constructor)
    Error(TransportError e) : value_(e) {}                             // NOLINT(google-explicit-constructor)
    Error(TextError e) : value_(std::move(e)) {}                       // NOLINT(google-explicit-constructor)

    static Error text(std::string t, TextSource source = TextSource::Plain) {
        return Error(TextError{source, std::move(t)});
    }

    [[nodiscard]] const Value& value() const noexcept { return value_; }
    [[nodiscard]] Value& value() noexcept { return value_; }
    [[nodiscard]] bool holds_sdk_error() const noexcept {
        return std::holds_alternative<tavik::types::SdkError>(value_);
    }
    template <class T>
    [[nodiscard]] const T* get_if() const noexcept {
        return std::get_if<T>(&value_);
    }
    [[nodiscard]] bool is(TransportError e) const noexcept {
        const auto* t = std::get_if<TransportError>(&value_);
        return t != nullptr && *t == e;
    }
    // The held error's own display text.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    Value value_;
};

template <class T>
using Result = std::expected<T, Error>;

[[nodiscard]] std::string message(TransportError e);

}  // namespace sdk_core

/*
 * Turns errors into display text: fixed sentences for transport errors, and for an Error the text
 * of whichever alternative it holds.
 */
#include "error.hpp"

namespace sdk_core {

std::string message(TransportError e) {
    switch (e) {
        case TransportError::ConnectionClosed:
            return "Unable to make method calls because underlying connection is closed";
        case TransportError::Timeout: return "The event waited for never came";
        case TransportError::ClosedAfterOrderSent:
            // Built from the ConnectionClosed text, so both messages start with the same sentence.
            return message(TransportError::ConnectionClosed) + "; the order was sent, check get_order_results";
        case TransportError::Interrupted: return "The call was interrupted while it waited";
    }
    // Only a value outside the listed enumerators gets here, and it yields an empty string.
    return {};
}

std::string Error::message() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            // TransportError goes through the free function, TextError gives its stored text, and
            // each other alternative uses its own message().
            if constexpr (std::is_same_v<V, TransportError>) {
                return sdk_core::message(v);
            } else if constexpr (std::is_same_v<V, TextError>) {
                return v.text;
            } else {
                return v.message();
            }
        },
        value_);
}

}  // namespace sdk_core

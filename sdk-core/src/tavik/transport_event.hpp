// Login and connection events, and the messages of the callback channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "channel.hpp"
#include "tavik/models/futopt/filled.hpp"
#include "tavik/models/futopt/order_result.hpp"
#include "tavik/models/stock/filled.hpp"
#include "tavik/models/stock/order_result.hpp"

namespace sdk_core::tavik {

class TransportEvent {
public:
    enum class Kind : std::uint8_t {
        LoggedIn,
        LoginFailed,
        LogoutAttempt,
        Connected,
        Disconnect,
        ManualDisconnect,
        PongMissed,
        Error,
        Notice,          // carries its text
        UserDefTooLong,  // carries the user's whole custom text
    };

    TransportEvent(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
    static TransportEvent notice(std::string text) { return {Kind::Notice, std::move(text)}; }
    static TransportEvent user_def_too_long(std::string text) { return {Kind::UserDefTooLong, std::move(text)}; }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const std::string& payload() const noexcept { return payload_; }
    // What the event callback receives: (code, text).
    [[nodiscard]] std::string text() const;
    [[nodiscard]] std::string code() const;

    friend bool operator==(const TransportEvent&, const TransportEvent&) = default;

private:
    TransportEvent(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

// The public record a notice carries. The notice parsers add the record types
// (order result, fill, and their futures/options forms) as alternatives here.
using NoticeRecord = std::variant<std::monostate, models::stock::order_result::OrderResult,
                                  models::stock::filled::FilledData, models::futopt::order_result::FutOptOrderResult,
                                  models::futopt::FutOptFilledData>;

// What the notice parsers make of a notice body: the optional notice text and the record.
struct ParsedNotice {
    std::optional<std::string> text;
    NoticeRecord record;
};

// A message of the callback channel; the kind is also the index of its callback slot.
struct CallbackMessage {
    enum class Kind : std::uint8_t { Order, OrderChanged, Filled, FutOptOrder, FutOptOrderChanged, FutOptFilled, Event };

    Kind kind = Kind::Event;
    ParsedNotice notice;                  // kinds Order .. FutOptFilled
    std::optional<TransportEvent> event;  // kind Event

    static CallbackMessage of_event(TransportEvent e) { return {Kind::Event, {}, std::move(e)}; }
    static CallbackMessage of_notice(Kind kind, ParsedNotice notice) { return {kind, std::move(notice), std::nullopt}; }
};

using CallbackSender = channel::Sender<CallbackMessage>;
using CallbackReceiver = channel::Receiver<CallbackMessage>;
using EventSender = channel::Sender<TransportEvent>;
using EventReceiver = channel::Receiver<TransportEvent>;

}  // namespace sdk_core::tavik

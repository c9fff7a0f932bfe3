/*
 * Runs the thread loop that carries transport events to the callback channel. On each pass it
 * checks the stop flag, blocks for one event under the receiver's mutex, updates a login mark, and
 * forwards the event as it is, renamed, or not at all. The mark decides what a Disconnect is
 * reported as, and a Disconnect also clears the shared logged-in flag. The public entry wraps the
 * loop, so an exception only ends the thread with an error log line.
 */
#include "tavik/event_listener.hpp"

#include "logging/log.hpp"

namespace sdk_core::tavik {
namespace {

constexpr const char* kTarget = "sdk_core::tavik::tavik_sdk";

// Only LoggedIn sets the mark back to Active, so a mark outlives a Disconnect and any later
// Connected.
enum class LoginMark : std::uint8_t { Active, LoggedOut, LoginFailed };

void run_listener(CallbackSender& callbacks, const std::shared_ptr<std::atomic<bool>>& stop,
            const std::shared_ptr<LockedEventReceiver>& events, const std::shared_ptr<std::atomic<bool>>& logged_in) {
    using Kind = TransportEvent::Kind;
    LoginMark mark = LoginMark::Active;
    for (;;) {
        // A null `stop` is never checked, so the loop then ends only when the channel is closed
        // and empty.
        if (stop && stop->load()) {
            SDK_LOG_INFO(kTarget, "====stop event listener====");
            return;
        }
        std::expected<TransportEvent, channel::RecvError> received = std::unexpected(channel::RecvError::Disconnected);
        {
            // The mutex is held for the whole blocking recv, so any other thread taking it waits
            // until an event arrives or the channel ends.
            std::lock_guard lock(events->mutex);
            received = events->receiver.recv();  // blocks until an event or the end
        }
        if (!received) {
            SDK_LOG_INFO(kTarget, "error: RecvError");
            return;
        }
        std::optional<TransportEvent> forward;
        switch (received->kind()) {
            case Kind::LoggedIn:
                mark = LoginMark::Active;
                forward = std::move(*received);
                break;
            // Login failures and logout attempts are not forwarded themselves; they only decide
            // what the next Disconnect is called.
            case Kind::LoginFailed: mark = LoginMark::LoginFailed; break;
            case Kind::LogoutAttempt: mark = LoginMark::LoggedOut; break;
            case Kind::Disconnect:
                // A null flag is skipped, and the Disconnect is still forwarded.
                if (logged_in) logged_in->exchange(false);
                // For example, LogoutAttempt followed by Disconnect forwards ManualDisconnect
                // (302), LoginFailed followed by Disconnect forwards LoginFailed (303), and
                // otherwise Disconnect (300) is forwarded.
                forward = mark == LoginMark::LoggedOut     ? TransportEvent(Kind::ManualDisconnect)
                          : mark == LoginMark::LoginFailed ? TransportEvent(Kind::LoginFailed)
                                                           : TransportEvent(Kind::Disconnect);
                break;
            case Kind::Connected:
            case Kind::PongMissed:
            case Kind::Notice:
            case Kind::UserDefTooLong: forward = std::move(*received); break;
            // Events of these kinds that arrive on the channel are dropped.
            case Kind::ManualDisconnect:
            case Kind::Error: break;
        }
        if (forward) (void)callbacks.send(CallbackMessage::of_event(std::move(*forward)));  // a closed channel drops it
    }
}

}  // namespace

void event_listener(CallbackSender callbacks, std::shared_ptr<std::atomic<bool>> stop,
                    std::shared_ptr<LockedEventReceiver> events, std::shared_ptr<std::atomic<bool>> logged_in) noexcept {
    try {
        run_listener(callbacks, stop, events, logged_in);
    } catch (const std::exception& e) {
        SDK_LOG_ERROR(kTarget, "event listener failed: {}", e.what());
    } catch (...) {
        SDK_LOG_ERROR(kTarget, "event listener failed");
    }
}

}  // namespace sdk_core::tavik

// The thread between the transport-event channel and the callback channel: forwards the
// events the user sees, remembers the last login event, clears the logged-in flag when
// the connection ends and names that disconnection by what came before it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "tavik/transport_event.hpp"

namespace sdk_core::tavik {

struct LockedEventReceiver {
    std::mutex mutex;
    EventReceiver receiver;
};

// The body of the listener thread. Ends when it finds `stop` set before a receive, or when
// every sender of the event channel is gone. Never throws.
void event_listener(CallbackSender callbacks, std::shared_ptr<std::atomic<bool>> stop,
                    std::shared_ptr<LockedEventReceiver> events, std::shared_ptr<std::atomic<bool>> logged_in) noexcept;

}  // namespace sdk_core::tavik

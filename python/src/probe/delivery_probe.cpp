/*
 * Builds three test classes. ProbeDelivery joins an unbounded channel's receiver to a Delivery and
 * keeps a second sender, so Python can push the events and notices a connection would send.
 * ProbeLocked puts a latch behind a Locked object: one thread waits inside the object's lock in
 * wait_open, another learns it entered with wait_entered, touch shows the lock is still held, and
 * open releases the waiter through the latch's own mutex alone. ProbeCoreSDK runs an existing
 * CoreSDK's realtime token exchange against a given base address.
 */
#include "probe/delivery_probe.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "callback/delivery.hpp"
#include "callback/interpreter_gate.hpp"
#include "class_frame/class.hpp"
#include "lib/core_sdk.hpp"
#include "lib/locked.hpp"

namespace tavik_oxa::probe {

namespace {

namespace cf = class_frame;
using sdk_core::tavik::TransportEvent;

// delivery holds the receiving end; pusher is a sending end of the same channel, kept for the push
// methods.
struct ProbeDelivery {
    callback::Delivery delivery;
    callback::CallbackSender pusher;
};

struct ProbeDeliveryDecl {
    using Record = ProbeDelivery;
    static constexpr const char* name = "ProbeDelivery";

    struct constructor {
        static constexpr std::array<const char*, 0> parameters{};
        static Record call() {
            // The sender is copied into the Delivery and then moved into the record, so both hold
            // a sending end of one channel.
            auto [sender, receiver] = sdk_core::channel::unbounded<callback::CallbackMessage>();
            callback::Delivery delivery(std::move(receiver), sender);
            return {std::move(delivery), std::move(sender)};
        }
    };

    // Sends the event of the given kind (its position in TransportEvent::Kind); `payload` is the
    // text that a notice event, or one of a too long custom text, carries.
    struct PushEvent {
        static constexpr const char* name = "push_event";
        static constexpr std::array parameters{"kind", "payload"};
        static constexpr std::size_t required = 1;
        static bool call(const Record& self, std::int32_t kind, std::optional<std::string> payload) {
            // The event is first built from the kind alone; only Notice and UserDefTooLong are
            // rebuilt to carry text, the payload or, when it is absent, an empty text.
            const auto event_kind = static_cast<TransportEvent::Kind>(kind);
            TransportEvent event(event_kind);
            if (event_kind == TransportEvent::Kind::Notice) event = TransportEvent::notice(payload.value_or(""));
            if (event_kind == TransportEvent::Kind::UserDefTooLong) {
                event = TransportEvent::user_def_too_long(payload.value_or(""));
            }
            // The record is const, so a copy of the sender does the sending; the result says
            // whether the send succeeded.
            auto pusher = self.pusher;
            return pusher.send(callback::CallbackMessage::of_event(std::move(event))).has_value();
        }
    };

    // Sends a notice of the given kind (0 to 5) with an empty record of that kind's type.
    struct PushNotice {
        static constexpr const char* name = "push_notice";
        static constexpr std::array parameters{"kind", "text"};
        static bool call(const Record& self, std::int32_t kind, std::optional<std::string> text) {
            namespace models = sdk_core::tavik::models;
            sdk_core::tavik::NoticeRecord record;
            // Kinds 0 and 1, and any negative kind, get a stock order result, 2 a stock fill, 3
            // and 4 a futures/options order result, 5 a futures/options fill; a kind above 5 keeps
            // the default-constructed record.
            if (kind <= 1) record = models::stock::order_result::OrderResult{};
            if (kind == 2) record = models::stock::filled::FilledData{};
            if (kind == 3 || kind == 4) record = models::futopt::order_result::FutOptOrderResult{};
            if (kind == 5) record = models::futopt::FutOptFilledData{};
            auto pusher = self.pusher;
            return pusher
                .send(callback::CallbackMessage::of_notice(static_cast<callback::Kind>(kind),
                                                           {std::move(text), std::move(record)}))
                .has_value();
        }
    };

    using methods = cf::Methods<callback::SetOnOrder<Record>, callback::SetOnOrderChanged<Record>,
                                callback::SetOnFilled<Record>, callback::SetOnEvent<Record>, PushEvent, PushNotice>;
};

using ProbeDeliveryClass = cf::Class<ProbeDeliveryDecl>;

// A latch that Python threads wait on from inside the SDK lock, and open from outside it.
struct Latch {
    // This mutex guards open and waiting; opened wakes wait_open and entered wakes wait_entered.
    std::mutex mutex;
    std::condition_variable opened;
    std::condition_variable entered;
    bool open = false;
    bool waiting = false;
};

// The object that sits behind the SDK lock; closed is set only by the exit action.
struct LatchWaiter {
    std::shared_ptr<Latch> latch;
    bool closed = false;
};

struct ProbeLocked {
    lib::Shared<LatchWaiter> locked;
    std::shared_ptr<Latch> latch;
};

struct ProbeLockedDecl {
    using Record = ProbeLocked;
    static constexpr const char* name = "ProbeLocked";

    struct constructor {
        static constexpr std::array<const char*, 0> parameters{};
        static Record call() {
            auto latch = std::make_shared<Latch>();
            auto locked = std::make_shared<lib::Locked<LatchWaiter>>(std::make_unique<LatchWaiter>(LatchWaiter{latch}));
            // The unary plus turns the capture-less lambda into a plain function pointer; at
            // interpreter exit it takes the SDK lock like any call and marks the waiter closed,
            // which closed() reports.
            callback::at_interpreter_exit(locked, +[](lib::Locked<LatchWaiter>& waiter) {
                waiter.call([](LatchWaiter& w) { w.closed = true; });
            });
            return {std::move(locked), std::move(latch)};
        }
    };

    // Waits under the SDK lock, at most ten seconds, for the latch; whether it opened.
    struct WaitOpen {
        static constexpr const char* name = "wait_open";
        static bool call(const Record& self) {
            return self.locked->call([](LatchWaiter& waiter) {
                // The latch mutex is taken inside the SDK lock, and waiting is set and entered
                // notified before wait_for releases that mutex, so wait_entered returns true only
                // once this thread is really waiting.
                std::unique_lock lock(waiter.latch->mutex);
                waiter.latch->waiting = true;
                waiter.latch->entered.notify_all();
                // Returns the predicate's value: true once open was set, false after ten seconds
                // without it.
                return waiter.latch->opened.wait_for(lock, std::chrono::seconds(10),
                                                     [&] { return waiter.latch->open; });
            });
        }
    };

    // Takes the SDK lock and does nothing.
    struct Touch {
        static constexpr const char* name = "touch";
        static bool call(const Record& self) {
            // This goes through the SDK lock, so it blocks for as long as a thread sits in
            // wait_open.
            return self.locked->call([](LatchWaiter&) { return true; });
        }
    };

    // Opens the latch without the SDK lock.
    struct Open {
        static constexpr const char* name = "open";
        static bool call(const Record& self) {
            {
                // Only the latch mutex is taken, so this can run while wait_open holds the SDK
                // lock; the notify comes after the mutex is released, so the woken thread can take
                // it at once.
                std::lock_guard lock(self.latch->mutex);
                self.latch->open = true;
            }
            self.latch->opened.notify_all();
            return true;
        }
    };

    // Waits, at most ten seconds and without the interpreter lock, until a thread waits in
    // wait_open; whether one does.
    struct WaitEntered {
        static constexpr const char* name = "wait_entered";
        static bool call(const Record& self) {
            // The interpreter lock is released first so other Python threads, such as the one
            // about to call wait_open, can run while this one waits.
            lib::InterpreterUnlocked unlocked;
            std::unique_lock lock(self.latch->mutex);
            return self.latch->entered.wait_for(lock, std::chrono::seconds(10), [&] { return self.latch->waiting; });
        }
    };

    // Whether the exit action ran.
    struct Closed {
        static constexpr const char* name = "closed";
        static bool call(const Record& self) {
            return self.locked->call([](LatchWaiter& waiter) { return waiter.closed; });
        }
    };

    using methods = cf::Methods<WaitOpen, Touch, Open, WaitEntered, Closed>;
};

using ProbeLockedClass = cf::Class<ProbeLockedDecl>;

// What a CoreSDK reaches only at the fixed service addresses, pointed at a local stand-in.
struct ProbeCoreSDKDecl {
    struct Record {};
    static constexpr const char* name = "ProbeCoreSDK";

    // CoreSDK.exchange_realtime_token, posting below `rest_base`.
    struct ExchangeRealtimeTokenAt {
        static constexpr const char* name = "exchange_realtime_token_at";
        static constexpr bool is_static = true;
        static constexpr std::array parameters{"sdk", "rest_base"};
        static std::string call(cf::Ref sdk, std::string rest_base) {
            auto core = lib::CoreSDKClass::borrow(sdk.get());
            // The exchange runs through the SDK lock under the name exchange_realtime_token, so a
            // signal handler that raises can end it; a failed exchange raises ValueError with the
            // error's message.
            auto token = core->sdk->call(
                [&](lib::TavikSdk& s) { return s.exchange_realtime_token(rest_base); }, "exchange_realtime_token");
            if (!token) cf::raise(PyExc_ValueError, token.error().message());
            return std::move(*token);
        }
    };
    using methods = cf::Methods<ExchangeRealtimeTokenAt>;
};

using ProbeCoreSDKClass = cf::Class<ProbeCoreSDKDecl>;

}  // namespace

// The three classes are added in this order.
void add_delivery_probe(PyObject* module) {
    ProbeDeliveryClass::add_to_module(module);
    ProbeLockedClass::add_to_module(module);
    ProbeCoreSDKClass::add_to_module(module);
}

}  // namespace tavik_oxa::probe

// Delivery of notices and events to the Python callables of one SDK object: the seven callback
// slots, their setters, and the thread that takes each message off the callback channel and
// calls the callable of its kind with the interpreter lock held.
#pragma once

#include <Python.h>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "class_frame/py_ref.hpp"
#include "tavik/transport_event.hpp"

namespace tavik_oxa::callback {

using sdk_core::tavik::CallbackMessage;
using sdk_core::tavik::CallbackReceiver;
using sdk_core::tavik::CallbackSender;
using Kind = CallbackMessage::Kind;

inline constexpr std::size_t slot_count = 7;

// Seven optional callables, one per message kind, behind the slot lock. Every member is called
// with the interpreter lock held, except `abandon`.
class CallbackSlots {
  public:
    // Stores the callable (None empties the slot). The old one is released after the slot lock,
    // so a finaliser that runs then may set slots itself.
    void set(Kind kind, class_frame::Ref callable);
    // A new reference to the callable of the kind, or none.
    [[nodiscard]] class_frame::Ref get(Kind kind) const;
    // Forgets every callable without releasing it: for a thread that may no longer take the
    // interpreter lock.
    void abandon() noexcept;

  private:
    mutable std::mutex mutex_;
    std::array<class_frame::Ref, slot_count> slots_;
};

// What the SDK object and its delivery thread share.
struct DeliveryState {
    CallbackSlots slots;
    std::atomic<bool> stop{false};
};

// The SDK object's side of the delivery: starts the thread, and stops it when released. Created
// and released with the interpreter lock held.
class Delivery {
  public:
    // Starts the delivery thread on the receiving end; `waker` is a sending end of the same
    // channel, used to wake the thread at release. Throws class_frame::ErrorAlreadySet.
    Delivery(CallbackReceiver receiver, CallbackSender waker);
    Delivery(Delivery&& other) noexcept = default;
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    Delivery& operator=(Delivery&&) = delete;
    // Sets the stop flag and wakes the thread, which then ends without delivering more; in a
    // forked child, which has no such thread, does nothing.
    ~Delivery();

    void set(Kind kind, class_frame::Ref callable) const { state_->slots.set(kind, std::move(callable)); }

  private:
    std::shared_ptr<DeliveryState> state_;
    CallbackSender waker_;
    pid_t process_;  // the process whose thread delivers
};

// The four setter methods of a class whose record holds a `Delivery delivery`.
template <class Record, Kind K>
struct SetCallback {
    static constexpr std::array parameters{"callback"};
    static class_frame::Ref call(const Record& self, class_frame::Ref callback) {
        self.delivery.set(K, std::move(callback));
        return class_frame::Ref::borrow(Py_None);
    }
};

template <class Record>
struct SetOnOrder : SetCallback<Record, Kind::Order> {
    static constexpr const char* name = "set_on_order";
};
template <class Record>
struct SetOnOrderChanged : SetCallback<Record, Kind::OrderChanged> {
    static constexpr const char* name = "set_on_order_changed";
};
template <class Record>
struct SetOnFilled : SetCallback<Record, Kind::Filled> {
    static constexpr const char* name = "set_on_filled";
};
template <class Record>
struct SetOnEvent : SetCallback<Record, Kind::Event> {
    static constexpr const char* name = "set_on_event";
};

}  // namespace tavik_oxa::callback

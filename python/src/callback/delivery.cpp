#include "callback/delivery.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "callback/interpreter_gate.hpp"
#include "class_frame/convert.hpp"
#include "class_frame/errors.hpp"
#include "logging/log.hpp"
#include "py_model/filled.hpp"
#include "py_model/futopt.hpp"
#include "py_model/order_result.hpp"

namespace tavik_oxa::callback {

namespace {

namespace cf = class_frame;

constexpr const char* log_target = "tavik_oxa::callback";

// Messages delivered under one taking of the interpreter lock when more are queued.
constexpr int messages_per_pass = 64;

std::size_t slot_of(Kind kind) { return static_cast<std::size_t>(kind); }

cf::Ref text(const std::string& value) {
    return cf::check(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}

// The record of a notice as a new Python object; none for a notice without a record.
cf::Ref record_object(sdk_core::tavik::NoticeRecord& record) {
    return std::visit(
        []<class R>(R& value) -> cf::Ref {
            if constexpr (cf::HasClass<R>) {
                return cf::ClassOf<R>::type::new_object(std::move(value));
            } else {
                return {};
            }
        },
        record);
}

// Calls the callable of the message's kind, if any, with its two arguments. Whatever the
// callable raises, and a failure to build its arguments, is discarded.
void deliver(CallbackMessage& message, const CallbackSlots& slots) {
    if (message.kind == Kind::Event && !message.event) return;  // a wake-up
    cf::Ref callable = slots.get(message.kind);
    if (!callable) return;
    try {
        cf::Ref first;
        cf::Ref second;
        if (message.kind == Kind::Event) {
            first = text(message.event->code());
            second = text(message.event->text());
        } else {
            first = message.notice.text ? text(*message.notice.text) : cf::Ref::borrow(Py_None);
            second = record_object(message.notice.record);
            if (!second) return;
        }
        cf::Ref result =
            cf::Ref::steal(PyObject_CallFunctionObjArgs(callable.get(), first.get(), second.get(), nullptr));
    } catch (...) {  // NOLINT(bugprone-empty-catch): nobody is there to receive it
    }
    PyErr_Clear();
}

bool stopped(const DeliveryState& state) {
    if (!state.stop.load()) return false;
    SDK_LOG_INFO(log_target, "====stop callback loop====");
    return true;
}

// Releases the thread's share of the state: with the interpreter lock when it may still be
// taken, since the last share releases the callables; otherwise the callables are left alone.
void drop_state(std::shared_ptr<DeliveryState>& state) {
    if (auto pass = InterpreterPass::enter()) {
        const PyGILState_STATE held = PyGILState_Ensure();
        state.reset();
        PyGILState_Release(held);
    } else {
        state->slots.abandon();
        state.reset();
    }
}

void callback_thread_entry(CallbackReceiver receiver, std::shared_ptr<DeliveryState> state) noexcept {
    callback_loop(receiver, *state);
    drop_state(state);
}

}  // namespace

void CallbackSlots::set(Kind kind, cf::Ref callable) {
    if (callable.get() == Py_None) callable = cf::Ref();
    std::lock_guard lock(mutex_);
    std::swap(slots_[slot_of(kind)], callable);
}  // the old callable goes here, after the lock

cf::Ref CallbackSlots::get(Kind kind) const {
    std::lock_guard lock(mutex_);
    return slots_[slot_of(kind)];
}

void CallbackSlots::abandon() noexcept {
    std::lock_guard lock(mutex_);
    for (cf::Ref& slot : slots_) static_cast<void>(slot.release());
}

void callback_loop(CallbackReceiver& receiver, DeliveryState& state) {
    for (;;) {
        if (stopped(state)) return;
        auto message = receiver.recv();
        if (stopped(state)) return;
        if (!message) {
            SDK_LOG_INFO(log_target, "error: callback channel disconnected");
            return;
        }
        auto pass = InterpreterPass::enter();
        if (!pass) return;
        const PyGILState_STATE held = PyGILState_Ensure();
        deliver(*message, state.slots);
        for (int i = 1; i < messages_per_pass && !state.stop.load(); ++i) {
            auto next = receiver.try_recv();
            if (!next) break;
            deliver(*next, state.slots);
        }
        PyGILState_Release(held);
    }
}

Delivery::Delivery(CallbackReceiver receiver, CallbackSender waker)
    : state_(std::make_shared<DeliveryState>()), waker_(std::move(waker)) {
    watch_interpreter_exit();
    try {
        std::thread(callback_thread_entry, std::move(receiver), state_).detach();
    } catch (const std::system_error& e) {
        cf::raise(PyExc_RuntimeError, std::string("cannot start the callback thread: ") + e.what());
    }
}

Delivery::~Delivery() {
    if (!state_) return;
    state_->stop.store(true);
    static_cast<void>(waker_.send(CallbackMessage{}));
}

}  // namespace tavik_oxa::callback

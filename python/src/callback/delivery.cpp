#include "callback/delivery.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <deque>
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
// callable raises, and a failure to build its arguments, is discarded. The one thing let through
// is the unwinding by which the exiting interpreter ends a thread that wants the interpreter lock
// back: it must reach the thread's start to end the thread.
void deliver(CallbackMessage& message, const CallbackSlots& slots) {
    if (message.kind == Kind::Event && !message.event) return;  // a wake-up
    cf::Ref callable = slots.get(message.kind);
    if (!callable) return;
    cf::Ref first;
    cf::Ref second;
    try {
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
    } catch (const abi::__forced_unwind&) {
        // This thread no longer holds the interpreter lock and never will: its references are
        // left as they are.
        static_cast<void>(callable.release());
        static_cast<void>(first.release());
        static_cast<void>(second.release());
        throw;
    } catch (...) {  // NOLINT(bugprone-empty-catch): nobody is there to receive it
    }
    PyErr_Clear();
}

bool stopped(const DeliveryState& state) {
    if (!state.stop.load()) return false;
    SDK_LOG_INFO(log_target, "====stop callback loop====");
    return true;
}

// The delivery thread's own interpreter thread state, made at its first pass and kept to the
// end, so that a pass only takes and gives back the interpreter lock: making and destroying a
// thread state for every pass costs far more than the pass itself.
class PythonThread {
  public:
    PythonThread() = default;
    PythonThread(const PythonThread&) = delete;
    PythonThread& operator=(const PythonThread&) = delete;

    // Takes the interpreter lock; call inside an InterpreterPass.
    void lock() {
        if (saved_ == nullptr) {
            gil_state_ = PyGILState_Ensure();
        } else {
            PyEval_RestoreThread(saved_);
            saved_ = nullptr;
        }
    }
    // Gives the lock back and keeps the thread state.
    void unlock() { saved_ = PyEval_SaveThread(); }

    // Takes the lock and destroys the thread state after `last` ran; call inside an
    // InterpreterPass, without the lock.
    template <class F>
    void finish(F last) {
        lock();
        last();
        PyGILState_Release(gil_state_);
    }

  private:
    PyThreadState* saved_ = nullptr;
    PyGILState_STATE gil_state_ = PyGILState_UNLOCKED;
};

// Releases the thread's share of the state: with the interpreter lock when it may still be
// taken, since the last share releases the callables; otherwise the callables are left alone
// (and so is the thread state, which the exiting interpreter clears).
void drop_state(std::shared_ptr<DeliveryState>& state, PythonThread& python) {
    if (auto pass = InterpreterPass::enter()) {
        python.finish([&] { state.reset(); });
    } else {
        state->slots.abandon();
        state.reset();
    }
}

// The delivery loop; returns when it sees the stop flag, when the channel is disconnected, or
// when the interpreter exits.
void callback_loop(CallbackReceiver& receiver, DeliveryState& state, PythonThread& python) {
    std::deque<CallbackMessage> batch;  // taken off the channel in one step, delivered in order
    for (;;) {
        if (stopped(state)) return;
        if (batch.empty()) {
            auto received = receiver.recv_all(batch);
            if (stopped(state)) return;
            if (!received) {
                SDK_LOG_INFO(log_target, "error: callback channel disconnected");
                return;
            }
        }
        auto pass = InterpreterPass::enter();
        if (!pass) return;
        python.lock();
        // Once the interpreter begins to exit, the callback running then is the last: the exit
        // waits for it alone.
        for (int i = 0; i < messages_per_pass && !batch.empty(); ++i) {
            if (state.stop.load() || interpreter_exiting()) break;
            deliver(batch.front(), state.slots);
            batch.pop_front();
        }
        python.unlock();
    }
}

// Not noexcept: the exiting interpreter may end this thread by unwinding it (when it wants the
// interpreter lock back after the exit went on without it), and that unwinding must pass.
void callback_thread_entry(CallbackReceiver receiver, std::shared_ptr<DeliveryState> state) {
    PythonThread python;
    try {
        callback_loop(receiver, *state, python);
    } catch (const abi::__forced_unwind&) {
        // Without the interpreter lock for good: the thread's share of the callables is kept
        // rather than released.
        static_cast<void>(new std::shared_ptr<DeliveryState>(std::move(state)));
        throw;
    } catch (...) {
        SDK_LOG_ERROR(log_target, "callback loop failed");
    }
    drop_state(state, python);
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

Delivery::Delivery(CallbackReceiver receiver, CallbackSender waker)
    : state_(std::make_shared<DeliveryState>()), waker_(std::move(waker)), process_(::getpid()) {
    watch_interpreter_exit();
    try {
        std::thread(callback_thread_entry, std::move(receiver), state_).detach();
    } catch (const std::system_error& e) {
        cf::raise(PyExc_RuntimeError, std::string("cannot start the callback thread: ") + e.what());
    }
}

Delivery::~Delivery() {
    if (!state_) return;
    if (::getpid() != process_) {
        // A forked child has no delivery thread, and the channel's lock may have been held by
        // one of the parent's threads when it forked: the channel end is left as it is.
        static_cast<void>(new CallbackSender(std::move(waker_)));
        return;
    }
    state_->stop.store(true);
    static_cast<void>(waker_.send(CallbackMessage{}));
}

}  // namespace tavik_oxa::callback

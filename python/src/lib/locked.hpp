// The SDK lock: one object behind one lock, shared by every Python object that acts on it. An
// object that takes its own locks (the SDK object) is shared the same way, without this one.
//
// A call releases the interpreter lock before it takes the object's lock and takes the
// interpreter lock back only after the object's lock is released. So a gateway exchange stalls
// no other Python thread and not the callback delivery, and no thread ever holds one lock while
// waiting for the other in the opposite order.
#pragma once

#include <Python.h>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "callback/interpreter_gate.hpp"
#include "lib/interruption.hpp"

namespace tavik_oxa::lib {

// Releases the interpreter lock for its lifetime; made and ended with the lock held by this thread.
// The release is a pass through the exit gate: as the interpreter exits, the exit hook closes the
// connections and waits (bounded) for such threads to come back with their results. A thread
// that comes back later, or released the lock after the exit began, stays in the destructor
// until the process ends: taking the lock during finalisation would end it inside our own code.
class InterpreterUnlocked {
  public:
    InterpreterUnlocked() noexcept : pass_(callback::InterpreterPass::enter()), state_(PyEval_SaveThread()) {}
    ~InterpreterUnlocked() {
        const bool may_return = pass_ ? pass_->claim_return() : callback::on_exiting_thread();
        if (!may_return) callback::wait_for_process_end();
        PyEval_RestoreThread(state_);
    }  // the pass ends after the lock is taken
    InterpreterUnlocked(const InterpreterUnlocked&) = delete;
    InterpreterUnlocked& operator=(const InterpreterUnlocked&) = delete;

  private:
    std::optional<callback::InterpreterPass> pass_;
    PyThreadState* state_;
};

template <class T>
class Locked {
  public:
    explicit Locked(std::unique_ptr<T> value) noexcept : value_(std::move(value)), process_(::getpid()) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    // The object may wait for its threads and its connection as it goes. In a forked child it is
    // left as it is: its threads are the parent's and its connection is shared with the parent.
    ~Locked() {
        if (::getpid() != process_) {
            static_cast<void>(value_.release());
            return;
        }
        InterpreterUnlocked unlocked;
        value_.reset();
    }

    // Runs f(T&) under the object's lock with the interpreter lock released; call it with the
    // interpreter lock held and let f touch no Python object. Its result must own its values.
    // A named `operation` can be interrupted by a signal handler that raises (Interruption).
    template <class F>
    auto call(F&& f, const char* operation = nullptr) {
        if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
            InterpreterUnlocked unlocked;
            return call_released(std::forward<F>(f));
        } else {
            std::optional<Interruption> interruption;
            if (operation != nullptr) interruption.emplace(operation);
            auto result = [&] {
                InterpreterUnlocked unlocked;
                return call_released(std::forward<F>(f));
            }();
            if (interruption) interruption->raise_if_interrupted();
            return result;
        }
    }

    // As `call`, for a thread that has already released the interpreter lock. An object that
    // guards itself (the SDK object) is called without the lock: its waits hold none of ours.
    template <class F>
    auto call_released(F&& f) {
        if constexpr (requires { requires T::kGuardsItself; }) {
            return std::forward<F>(f)(*value_);
        } else {
            std::lock_guard lock(mutex_);
            return std::forward<F>(f)(*value_);
        }
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<T> value_;
    pid_t process_;  // the process that made the object
};

// What the SDK object and each stock and accounting object hold.
template <class T>
using Shared = std::shared_ptr<Locked<T>>;

}  // namespace tavik_oxa::lib

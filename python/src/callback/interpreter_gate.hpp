// Whether a thread of the module may still take the interpreter lock, and what is done as the
// interpreter begins to exit. The exit hook closes the gate (from then on no thread of ours
// takes the lock, since taking it during finalisation would stall the thread or end it inside
// our own code), runs the exit actions (closing connections, so that no connection thread is
// busy while the interpreter tears down) and lets a delivery in progress end.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace tavik_oxa::callback {

// Registers the exit hook once per process; call with the interpreter lock held. Throws
// class_frame::ErrorAlreadySet when the hook cannot be registered.
void watch_interpreter_exit();

namespace detail {
void at_interpreter_exit(std::weak_ptr<void> owner, std::function<void(void*)> action);
}

// Runs action(*owner) as the interpreter begins to exit, with the interpreter lock held, if the
// owner lives then and the exiting process is the one that registered it (a forked child runs
// none of its parent's actions); call with the interpreter lock held. Throws
// class_frame::ErrorAlreadySet.
template <class T>
void at_interpreter_exit(const std::shared_ptr<T>& owner, void (*action)(T&)) {
    detail::at_interpreter_exit(owner, [action](void* value) { action(*static_cast<T*>(value)); });
}

// Whether the interpreter has begun to exit (its exit hook has run).
[[nodiscard]] bool interpreter_exiting() noexcept;

// Whether the calling thread is the one running the interpreter's exit (it goes on using the
// interpreter lock to the end).
[[nodiscard]] bool on_exiting_thread() noexcept;

// Holds the calling thread until the process ends: what a thread does that may no longer take
// the interpreter lock and has no way back to Python.
[[noreturn]] void wait_for_process_end() noexcept;

// Leave to take the interpreter lock, held from `enter` to the end of the pass. The exit hook
// waits (a bounded time, with the interpreter lock released) for every pass to end.
class InterpreterPass {
  public:
    // No pass once the interpreter exits.
    [[nodiscard]] static std::optional<InterpreterPass> enter() noexcept;

    // For a pass that released the interpreter lock: whether it may take the lock back. Yes
    // until the exit hook stops waiting for passes; the hook then waits (bounded) for those
    // that said yes to take it.
    [[nodiscard]] bool claim_return() noexcept;

    InterpreterPass(InterpreterPass&& other) noexcept;
    InterpreterPass(const InterpreterPass&) = delete;
    InterpreterPass& operator=(const InterpreterPass&) = delete;
    InterpreterPass& operator=(InterpreterPass&&) = delete;
    ~InterpreterPass();

  private:
    InterpreterPass() noexcept = default;
    bool held_ = true;
    bool returning_ = false;
};

}  // namespace tavik_oxa::callback

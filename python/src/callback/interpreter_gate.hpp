// Whether a thread of the module may still take the interpreter lock. An exit hook closes the
// gate as the interpreter begins to exit: from then on no thread of ours takes the lock, since
// taking it during finalisation would stall the thread or end it inside our own code.
#pragma once

#include <optional>

namespace tavik_oxa::callback {

// Registers the exit hook once per process; call with the interpreter lock held. Throws
// class_frame::ErrorAlreadySet when the hook cannot be registered.
void watch_interpreter_exit();

// Leave to take the interpreter lock, held from `enter` to the end of the pass. The exit hook
// waits (a bounded time, with the interpreter lock released) for every pass to end.
class InterpreterPass {
  public:
    // No pass once the interpreter exits.
    [[nodiscard]] static std::optional<InterpreterPass> enter() noexcept;

    InterpreterPass(InterpreterPass&& other) noexcept;
    InterpreterPass(const InterpreterPass&) = delete;
    InterpreterPass& operator=(const InterpreterPass&) = delete;
    InterpreterPass& operator=(InterpreterPass&&) = delete;
    ~InterpreterPass();

  private:
    InterpreterPass() noexcept = default;
    bool held_ = true;
};

}  // namespace tavik_oxa::callback

// A gateway call that a signal can break off.
//
// On the program's main thread, where Python runs its signal handlers, the call's waits let the
// handlers run at least every slice (taking the interpreter lock for that moment only). A handler
// that raises, as Ctrl-C's does, ends the call: its waits stop, a reply that still comes is
// dropped as a late one, and the call raises the handler's exception. Other threads wait as before.
#pragma once

#include <Python.h>

#include <optional>

#include "interrupt.hpp"

namespace tavik_oxa::lib {

class Interruption final : public sdk_core::interrupt::Check {
  public:
    // With the interpreter lock held, on the thread that makes the call.
    explicit Interruption(const char* operation);
    ~Interruption() override;
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // On the waiting thread, without the interpreter lock: runs the pending handlers.
    bool interrupted() noexcept override;

    // Whether a handler raised during the call.
    [[nodiscard]] bool raised() const noexcept { return raised_; }

    // With the interpreter lock held, after the call: when a handler raised, one Info line says
    // which call was interrupted, the exception is set again and this unwinds to the entry point.
    void raise_if_interrupted();

  private:
    const char* operation_;
    std::optional<sdk_core::interrupt::Armed> armed_;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
    bool raised_ = false;
};

}  // namespace tavik_oxa::lib

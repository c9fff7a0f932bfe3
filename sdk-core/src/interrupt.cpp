/*
 * Keeps the armed check and its sticky answer per thread, so arming on one thread never affects
 * waits on another. Armed objects nest and restore the outer state.
 */
#include "interrupt.hpp"

#include <thread>

namespace sdk_core::interrupt {
namespace {

thread_local Check* t_check = nullptr;
thread_local bool t_said = false;  // the armed check has said yes

}  // namespace

// Saves the outer check and its answer so that destruction gives both back, even when arming is
// nested.
Armed::Armed(Check& check) noexcept : previous_(t_check), previous_said_(t_said) {
    t_check = &check;
    t_said = false;
}

Armed::~Armed() {
    t_check = previous_;
    t_said = previous_said_;
}

bool armed() noexcept { return t_check != nullptr; }

Clock::time_point slice_end(Clock::time_point deadline) noexcept {
    if (t_check == nullptr) return deadline;
    const auto now = Clock::now();
    // A deadline 120 ms away gives a slice ending 50 ms from now; a deadline 30 ms away gives the
    // deadline itself.
    return deadline - now > kSlice ? now + kSlice : deadline;
}

bool interrupted() noexcept {
    if (t_check == nullptr) return false;
    // Once the check says yes, it is not asked again while this arming lasts.
    if (!t_said) t_said = t_check->interrupted();
    return t_said;
}

bool sleep_until(Clock::time_point deadline) {
    for (;;) {
        const auto until = slice_end(deadline);
        std::this_thread::sleep_until(until);
        // Reaching the deadline counts as not interrupted, without asking the check.
        if (until >= deadline) return true;
        if (interrupted()) return false;
    }
}

}  // namespace sdk_core::interrupt

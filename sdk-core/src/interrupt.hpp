// Waits that a caller can break off.
//
// A thread on which signals are handled (a program's main thread) arms a check for the length
// of one call. Its waits then sleep in slices of at most `kSlice` and ask the check between
// them: once it says the call is to end, the wait ends early and the call returns
// `Interrupted`. A reply or a lock that comes wakes the wait at once as before; only the
// check waits for the end of a slice. A thread with nothing armed waits in one sleep.
#pragma once

#include <chrono>
#include <mutex>

namespace sdk_core::interrupt {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kSlice{50};

class Check {
public:
    virtual ~Check() = default;
    // Whether the call is to end now; asked on the waiting thread, at most once per slice.
    virtual bool interrupted() noexcept = 0;
};

// Arms `check` on this thread for the lifetime of the object.
class Armed {
public:
    explicit Armed(Check& check) noexcept;
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

private:
    Check* previous_;
    bool previous_said_;
};

// Whether a check is armed on this thread.
[[nodiscard]] bool armed() noexcept;

// The end of the next slice of a wait until `deadline`: the deadline itself when nothing is
// armed or it comes sooner.
[[nodiscard]] Clock::time_point slice_end(Clock::time_point deadline) noexcept;

// Asks the armed check; once it has said yes, the answer stays yes for the rest of the call.
// False when nothing is armed.
[[nodiscard]] bool interrupted() noexcept;

// Sleeps until `deadline` or an interruption; false when interrupted.
bool sleep_until(Clock::time_point deadline);

// Waits until `ready()` (checked by `wait_until(slice end)`, which returns it) holds or the
// deadline passes, in slices when armed; false when it does not hold in the end.
template <class WaitUntil>
bool wait_until(Clock::time_point deadline, WaitUntil&& wait_until) {
    for (;;) {
        const auto until = slice_end(deadline);
        if (wait_until(until)) return true;
        if (until >= deadline || interrupted()) return false;
    }
}

// Takes `mutex`, or gives up when interrupted (false).
template <class TimedMutex>
bool lock(TimedMutex& mutex) {
    if (!armed()) {
        mutex.lock();
        return true;
    }
    for (;;) {
        if (mutex.try_lock_for(kSlice)) return true;
        if (interrupted()) return false;
    }
}

}  // namespace sdk_core::interrupt

#include "callback/interpreter_gate.hpp"

#include <Python.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "class_frame/errors.hpp"
#include "class_frame/py_ref.hpp"

namespace tavik_oxa::callback {

namespace {

namespace cf = class_frame;

// How long the exit hook lets a callback that is running finish before the exit goes on.
constexpr std::chrono::seconds drain_limit{5};

struct Gate {
    std::mutex mutex;
    std::condition_variable left;
    bool closed = false;
    std::thread::id closer;  // the thread that runs the exit
    bool abandoned = false;  // the exit no longer waits for passes
    int inside = 0;
    int returning = 0;  // passes that may take the interpreter lock back and have not yet
};

// Never destroyed: detached threads may still pass it while static objects are torn down. A
// forked child starts with a new one: its lock may have been held by one of the parent's
// threads, none of which is in the child.
std::atomic<Gate*> current_gate{nullptr};

Gate& gate() {
    static const bool made = [] {
        current_gate.store(new Gate);
        ::pthread_atfork(nullptr, nullptr, [] { current_gate.store(new Gate); });
        return true;
    }();
    static_cast<void>(made);
    return *current_gate.load();
}

struct ExitAction {
    std::weak_ptr<void> owner;
    std::function<void(void*)> run;
    pid_t process;  // where the owner was made: a forked child leaves it alone
};

// Read and written under the interpreter lock; never destroyed, as the gate.
std::vector<ExitAction>& exit_actions() {
    static auto& actions = *new std::vector<ExitAction>;
    return actions;
}

void run_exit_actions() {
    std::vector<ExitAction> actions;
    actions.swap(exit_actions());
    for (ExitAction& action : actions) {
        if (action.process != ::getpid()) continue;  // the parent's: its connection is not ours to close
        if (std::shared_ptr<void> owner = action.owner.lock()) {
            try {
                action.run(owner.get());
            } catch (...) {  // NOLINT(bugprone-empty-catch): the exit goes on
            }
            PyErr_Clear();
        }
    }
}

PyObject* on_interpreter_exit(PyObject*, PyObject*) {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.closed = true;
        g.closer = std::this_thread::get_id();
    }
    run_exit_actions();
    // A thread already through the gate needs the interpreter lock to finish its pass; those
    // woken by the closed connections come back with their results now.
    PyThreadState* state = PyEval_SaveThread();
    {
        std::unique_lock lock(g.mutex);
        static_cast<void>(g.left.wait_for(lock, drain_limit, [&] { return g.inside == 0; }));
        g.abandoned = true;
        // Those that were told they may return are already waiting for the lock, which is free.
        static_cast<void>(g.left.wait_for(lock, drain_limit, [&] { return g.returning == 0; }));
    }
    PyEval_RestoreThread(state);
    Py_RETURN_NONE;
}

PyMethodDef exit_hook_def = {"_tavik_oxa_at_exit", on_interpreter_exit, METH_NOARGS, nullptr};

}  // namespace

void watch_interpreter_exit() {
    static bool registered = false;  // read and written under the interpreter lock
    if (registered) return;
    cf::Ref hook = cf::check(PyCFunction_NewEx(&exit_hook_def, nullptr, nullptr));
    cf::Ref atexit = cf::check(PyImport_ImportModule("atexit"));
    cf::Ref register_function = cf::check(PyObject_GetAttrString(atexit.get(), "register"));
    cf::check(PyObject_CallFunctionObjArgs(register_function.get(), hook.get(), nullptr));
    registered = true;
}

void detail::at_interpreter_exit(std::weak_ptr<void> owner, std::function<void(void*)> action) {
    watch_interpreter_exit();
    std::erase_if(exit_actions(), [](const ExitAction& a) { return a.owner.expired(); });
    exit_actions().push_back({std::move(owner), std::move(action), ::getpid()});
}

bool interpreter_exiting() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.closed;
}

bool on_exiting_thread() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.closed && g.closer == std::this_thread::get_id();
}

void wait_for_process_end() noexcept {
    for (;;) ::pause();
}

std::optional<InterpreterPass> InterpreterPass::enter() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closed) return std::nullopt;
    ++g.inside;
    return InterpreterPass();
}

bool InterpreterPass::claim_return() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.abandoned) return false;
    if (!returning_) ++g.returning;
    returning_ = true;
    return true;
}

InterpreterPass::InterpreterPass(InterpreterPass&& other) noexcept
    : held_(std::exchange(other.held_, false)), returning_(std::exchange(other.returning_, false)) {}

InterpreterPass::~InterpreterPass() {
    if (!held_) return;
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        --g.inside;
        if (returning_) --g.returning;
    }
    g.left.notify_all();
}

}  // namespace tavik_oxa::callback

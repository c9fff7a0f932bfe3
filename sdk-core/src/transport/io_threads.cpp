#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "logging/log.hpp"
#include "transport/connection_session.hpp"

namespace sdk_core::transport {
namespace {

constexpr const char* kTarget = "sdk_core::transport::websocket_connection";

// How long the process exit waits for the I/O threads it told to stop.
constexpr std::chrono::seconds kStopLimit{10};

// The I/O threads of the connections, stopped at process exit: OpenSSL's clean-up runs
// from an exit handler registered before ours.
class IoThreads {
public:
    static IoThreads& instance() {
        static auto* threads = new IoThreads;  // never destroyed: the exit handler uses it
        return *threads;
    }

    void start(const std::shared_ptr<ConnectionSession>& session) {
        std::call_once(exit_handler_, [] {
            // OpenSSL registers its exit clean-up when first initialised: ours comes later
            // and so runs first.
            OPENSSL_init_ssl(0, nullptr);
            if (std::atexit([] { instance().stop_all(); }) != 0) {
                SDK_LOG_WARN(kTarget, "cannot stop connection threads at process exit");
            }
        });
        std::lock_guard lock(mutex_);
        if (exiting_) throw std::runtime_error("the process is exiting");
        const auto entry = entries_.emplace(entries_.end());
        entry->session = session;
        try {
            entry->thread = std::thread([this, entry, held = session]() mutable {
                held->run_io();
                held.reset();  // a session the thread holds last is freed here
                OPENSSL_thread_stop();
                finish(entry);
            });
        } catch (...) {
            entries_.erase(entry);
            throw;
        }
    }

private:
    struct Entry {
        std::weak_ptr<ConnectionSession> session;
        std::thread thread;
        bool done = false;
    };
    using Entries = std::list<Entry>;

    void finish(Entries::iterator entry) {
        std::lock_guard lock(mutex_);
        entry->done = true;
        if (!exiting_) {
            entry->thread.detach();  // ended on its own: nobody waits for it
            entries_.erase(entry);
        }
        ended_.notify_all();
    }

    void stop_all() noexcept {
        // A forked child has none of these threads, and waking them would reach into the
        // parent's connections: it leaves them alone.
        if (::getpid() != process_) return;
        std::unique_lock lock(mutex_);
        exiting_ = true;
        for (auto& entry : entries_) {
            if (auto session = entry.session.lock()) session->stop_io();
        }
        // Each stops within a pass of its loop; the bound is for one that is wedged, and is
        // long enough that a loaded machine never reaches it.
        (void)ended_.wait_for(lock, kStopLimit, [&] {
            return std::ranges::all_of(entries_, [](const Entry& e) { return e.done; });
        });
        for (auto& entry : entries_) {
            if (entry.done && entry.thread.joinable()) entry.thread.join();  // only returning now
        }
    }

    const pid_t process_ = ::getpid();  // the process whose threads these are
    std::once_flag exit_handler_;
    std::mutex mutex_;
    std::condition_variable ended_;
    Entries entries_;
    bool exiting_ = false;
};

}  // namespace

void start_io_thread(const std::shared_ptr<ConnectionSession>& session) { IoThreads::instance().start(session); }

}  // namespace sdk_core::transport

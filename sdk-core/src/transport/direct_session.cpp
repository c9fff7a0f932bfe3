// A connection that reads and writes its socket itself, non-blocking, through its wire.
//
// Reading takes the read lock for one pass over what the socket holds: whole messages go to
// the reply router or the transport-loop channel, Pings are answered, Pongs noted, a Close
// answered and the connection ended. The I/O thread reads while no caller does; a caller
// that waits for its reply takes the reading over (one caller at a time). Writes go through
// the socket writer, whole, from any thread; a write that fails or is cut ends the connection,
// whichever frame it was. The descriptor stays open until the session is gone: a thread may
// still be polling it.
//
// No write is made under the read lock: a pass leaves its Pongs and Closes to be written once
// it has let the lock go. A write that finds the socket full waits for room reading what comes
// meanwhile, a bounded round at a time (and answering it the same way, the writer queueing what
// it is given while it is at work), so that a gateway that stops reading holds up no reading
// here: the write fails at its limit and the connection ends. While another thread's pass reads,
// the write only waits for room, or for that pass to end: however long a flood keeps that pass
// going, the write's limit holds. A round that stops with more to read leaves it to a wake-up
// of the set, so that nothing read into memory (the TLS session's records) waits for a later
// arrival.
//
// Handing the reading over costs no epoll_ctl. The socket stays in one epoll set,
// edge-triggered, and a caller that reads waits in that same set beside the I/O thread: the
// kernel hands each readiness to one waiter, the one that began waiting last, which is the
// caller, so the I/O thread sleeps on. Whoever is handed a readiness reads what the socket
// holds (and, when the peer's end came with it, the end too). An I/O thread woken while a
// caller reads (the caller was busy, or was handed something of the I/O thread's) reads if
// the socket said so, then parks until no caller reads, so that callers alone wait in the set.
//
// Callers that wait while another reads queue up. The reading caller, once its reply is in,
// hands the reading to the queued caller that came last and whose reply is still out, so that
// under a steady flow of calls the reading goes from caller to caller and the I/O thread is
// neither woken nor handed anything; the last caller gives it back to the I/O thread.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <poll.h>
#include <span>
#include <system_error>
#include <vector>

#include "logging/log.hpp"
#include "logging/redact.hpp"
#include "text/utf8.hpp"
#include "transport/base_websocket_client.hpp"
#include "transport/connection_session.hpp"
#include "transport/frame_reader.hpp"
#include "transport/socket_writer.hpp"
#include "transport/wire.hpp"

namespace sdk_core::transport {
namespace {

constexpr const char* kTarget = "sdk_core::transport::websocket_connection";
constexpr std::size_t kReadChunk = 64U * 1024U;
constexpr std::size_t kPongsAtOnce = 64;  // Pings read before their Pongs go out, in a flood
constexpr std::size_t kChunksAtOnce = 4;  // reads of one round inside a write's wait for room
constexpr std::uint16_t kInvalidPayloadData = 1007;  // the close code for a text that is not UTF-8
using Clock = std::chrono::steady_clock;
using Opcode = SocketWriter::Opcode;
using SendStatus = WebSocketConnection::SendStatus;

// A counter another thread bumps to wake a poll.
class WakeFd {
public:
    WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    ~WakeFd() { ::close(fd_); }
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    void signal() const noexcept {
        const std::uint64_t one = 1;
        (void)::write(fd_, &one, sizeof one);
    }
    void drain() const noexcept {
        std::uint64_t count = 0;
        (void)::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

// An epoll instance: the set of descriptors the I/O thread, and a caller that reads, wait on.
class Epoll {
public:
    Epoll() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
    }
    ~Epoll() { ::close(fd_); }
    Epoll(const Epoll&) = delete;
    Epoll& operator=(const Epoll&) = delete;

    // Level-triggered, a descriptor is reported for as long as it is ready, and what one
    // waiter is handed and leaves is handed next to another. Edge-triggered, it is reported
    // once for each arrival, the peer's end included: whoever is handed it reads until the
    // socket is empty, and, when the end is reported, until the end.
    enum class Trigger : std::uint8_t { Level, Edge };

    void watch(int fd, Trigger trigger) const {
        epoll_event event{};
        event.events = EPOLLIN | (trigger == Trigger::Edge ? static_cast<std::uint32_t>(EPOLLET | EPOLLRDHUP) : 0U);
        event.data.fd = fd;
        if (::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
            throw std::system_error(errno, std::generic_category(), "epoll_ctl");
        }
    }

    // Waits until a watched descriptor is ready, at most until `deadline`; calls
    // `ready(fd, events)` for each. False when the time ran out.
    template <class Ready>
    bool wait(Clock::time_point deadline, Ready&& ready) const {
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounded up: waking before the deadline would only come back here.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        std::array<epoll_event, 4> events{};
        const int n = ::epoll_wait(fd_, events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "epoll_wait");
        for (int i = 0; i < n; ++i) {
            const auto& event = events[static_cast<std::size_t>(i)];
            ready(event.data.fd, event.events);
        }
        return n != 0;
    }

private:
    int fd_;
};

class DirectSession final : public ConnectionSession,
                            public CallerReading,
                            public std::enable_shared_from_this<DirectSession> {
public:
    DirectSession(std::unique_ptr<Wire> wire, std::string early, std::optional<std::uint32_t> id,
                  TransportSender sender, const ConnectionOptions& options, ReplyRouter router)
        : wire_(std::move(wire)),
          fd_(wire_->fd()),
          writer_(*wire_, options.write_stall_limit, [this](Clock::time_point deadline) { return wait_for_room(deadline); },
                  [this] { end(); }),
          id_(connection_id_text(id)),
          sender_(std::move(sender)),
          router_(std::move(router)),
          options_(options),
          opened_at_(Clock::now()),
          frames_(kMaxMessageBytes),
          read_buffer_(kReadChunk),
          early_(std::move(early)) {
        epoll_.watch(io_wake_.fd(), Epoll::Trigger::Level);
        epoll_.watch(caller_wake_.fd(), Epoll::Trigger::Level);
        epoll_.watch(read_on_.fd(), Epoll::Trigger::Level);
        epoll_.watch(fd_, Epoll::Trigger::Edge);
    }

    // A failed or cut write has ended the connection already (the writer's `broken`).
    SendStatus send_message(std::string text) override {
        switch (writer_.write_text_message(std::move(text))) {
            case SocketWriter::Outcome::Whole:
            case SocketWriter::Outcome::Cut: return SendStatus::Sent;
            case SocketWriter::Outcome::Refused:
            case SocketWriter::Outcome::Failed: return SendStatus::NotSent;
        }
        return SendStatus::NotSent;
    }

    // Sends the Close at once; the gateway's answer ends the connection, or the close
    // time-out does.
    void shutdown() override {
        SDK_LOG_TRACE(kTarget, "Shutting down WebSocket connection for SDK {}", id_);
        close_with({});
    }

    // Starts the closing handshake with `payload` as our Close's (a status code, or none).
    void close_with(std::string payload) {
        bool send_close = false;
        {
            std::lock_guard lock(state_mutex_);
            if (stop_requested_) return;
            stop_requested_ = true;
            send_close = !ended_ && !close_sent_;
            if (send_close) {
                close_sent_ = true;
                close_deadline_ = Clock::now() + options_.close_timeout;
            }
        }
        writer_.stop_messages();  // no frame follows the Close
        if (send_close) {
            if (writer_.write_frame(Opcode::Close, std::move(payload)) != SocketWriter::Outcome::Whole) {
                SDK_LOG_DEBUG(kTarget, "Couldn't shut down WS connection for SDK {}: the socket is closed", id_);
                end();
            }
        }
        wake_io();  // the keep-alive stops; the close time-out runs
    }

    bool wait_closed(std::chrono::nanoseconds timeout) override {
        std::unique_lock lock(state_mutex_);
        return finished_cv_.wait_until(lock, channel::detail::deadline_after(timeout), [&] { return finished_; });
    }

    std::weak_ptr<CallerReading> caller_reading() override { return weak_from_this(); }

    void stop_io() noexcept override {
        stop_io_.store(true);
        wake_io();
    }

    void run_io() noexcept override {
        SDK_LOG_TRACE(kTarget, "Starting msg dispatching loop");
        try {
            (void)read_pass();  // what came with the opening handshake
            while (!stop_io_.load() && !ended()) {
                wait_for_work(next_deadline());
                run_due_timers();
            }
        } catch (const std::exception& e) {
            SDK_LOG_ERROR(kTarget, "WS IO Error for Chrome #{}: {}", id_, e.what());
            end();
        }
        if (keepalive_on_ && !stop_io_.load()) SDK_LOG_INFO(kTarget, "====stop ping pong schedule====");
        SDK_LOG_TRACE(kTarget, "Quit loop msg dispatching loop");
        {
            std::lock_guard lock(state_mutex_);
            finished_ = true;
        }
        finished_cv_.notify_all();
    }

    // A caller that reads waits in the I/O thread's set. The I/O thread's wake-up, when handed
    // to the caller, is left for the I/O thread (it is level-triggered, so it goes on to it),
    // and the caller gives the reading back to it, so as not to be handed it again: the I/O
    // thread reads for every caller then. Once the I/O thread has ended, nobody else reads: the
    // caller drains it and goes on.
    void read_until_ready(const std::shared_ptr<ReplySlot>& caller, Clock::time_point deadline) override {
        if (!take_reading(caller, deadline)) return;
        ReplySlot& slot = *caller;
        bool to_io = false;
        bool signalled = false;  // the slot signals the caller's wake-up
        try {
            while (!ended() && !slot.ready()) {
                signalled = true;
                if (slot.signal_fd(caller_wake_.fd())) break;
                Woken woken;
                const bool in_time = epoll_.wait(deadline, [&](int fd, std::uint32_t events) { woken.note(fd, events, *this); });
                (void)slot.signal_fd(-1);
                signalled = false;
                if (woken.caller) caller_wake_.drain();
                if (woken.read_on) read_on_.drain();
                if (woken.socket && !read_pass(woken.socket_end)) break;
                if (!in_time) break;
                if (woken.io) {
                    to_io = !io_finished();
                    if (to_io) break;
                    io_wake_.drain();
                }
            }
        } catch (const std::exception& e) {
            // What was read may be lost: the connection cannot go on.
            SDK_LOG_ERROR(kTarget, "WS IO Error for Chrome #{}: {}", id_, e.what());
            end();
        }
        if (signalled) (void)slot.signal_fd(-1);
        hand_reading_on(to_io || ended());
    }

private:
    // ---- reading

    // What one wait in the set was handed.
    struct Woken {
        bool socket = false;      // there is something to read
        bool socket_end = false;  // the peer ended the connection, or it failed
        bool read_on = false;     // a write's round left something to read
        bool io = false;          // the I/O thread's wake-up
        bool caller = false;      // the reading caller's wake-up
        void note(int fd, std::uint32_t events, const DirectSession& session) {
            if (fd == session.fd_) {
                socket = true;
                socket_end = (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
            } else if (fd == session.read_on_.fd()) {
                socket = true;
                read_on = true;
            } else if (fd == session.io_wake_.fd()) {
                io = true;
            } else {
                caller = true;
            }
        }
    };

    // True when the caller reads: at once when nobody else does, or once handed the reading
    // while it waited in the queue. False when its slot got ready or its time ran out first.
    bool take_reading(const std::shared_ptr<ReplySlot>& slot, Clock::time_point deadline) {
        std::unique_lock lock(reading_mutex_);
        if (reader_ == nullptr) {
            reader_ = slot.get();
            return true;
        }
        queued_.push_back(slot);
        for (;;) {
            if (reader_ == slot.get()) return true;  // the one who handed it over took it off the queue
            if (slot->ready() || Clock::now() >= deadline) {
                std::erase(queued_, slot);
                return false;
            }
            lock.unlock();
            (void)slot->wait_ready_or_called(deadline);
            lock.lock();
        }
    }

    // The reading goes to the queued caller that came last and still waits, or, when none
    // does or `to_io`, back to the I/O thread; a parked I/O thread then goes back to the set,
    // one that still waits there needs nothing. The caller handed the reading is called
    // outside the lock: it may find out by itself first, and leave, so its slot is held.
    void hand_reading_on(bool to_io) noexcept {
        std::shared_ptr<ReplySlot> next;
        bool parked = false;
        {
            std::lock_guard lock(reading_mutex_);
            reader_ = nullptr;
            if (!to_io) {
                const auto it = std::find_if(queued_.rbegin(), queued_.rend(), [](const auto& s) { return !s->ready(); });
                if (it != queued_.rend()) {
                    next = std::move(*it);
                    queued_.erase(std::next(it).base());
                    reader_ = next.get();
                }
            }
            parked = !next && io_parked_;
        }
        if (next) next->call();
        if (parked) io_cv_.notify_one();
    }

    // Wakes the I/O thread, parked or waiting in the set, to look at the connection's state.
    void wake_io() noexcept {
        {
            std::lock_guard lock(reading_mutex_);
            io_attention_ = true;
        }
        io_cv_.notify_one();
        io_wake_.signal();
    }

    // The I/O thread reads whenever the socket is handed to it, a caller reading or not: it
    // may be the only one told. Woken while a caller reads, it keeps out of the set until the
    // caller is done, so that what comes meanwhile wakes the caller alone; the caller's
    // wake-up, if it was handed that, goes on to the caller by itself (it is level-triggered).
    // With no caller reading, that wake-up is stale, and drained.
    void wait_for_work(Clock::time_point deadline) {
        Woken woken;
        (void)epoll_.wait(deadline, [&](int fd, std::uint32_t events) { woken.note(fd, events, *this); });
        if (woken.io) io_wake_.drain();
        if (woken.read_on) read_on_.drain();
        if (woken.socket) (void)read_pass(woken.socket_end);
        std::unique_lock lock(reading_mutex_);
        if (reader_ == nullptr) {
            if (woken.caller) caller_wake_.drain();
            return;
        }
        io_parked_ = true;
        io_cv_.wait_until(lock, deadline, [&] { return reader_ == nullptr || io_attention_; });
        io_parked_ = false;
        io_attention_ = false;
    }

    // What a pass leaves to be written once it has let the read lock go.
    struct Due {
        std::vector<std::string> pongs;         // the payloads of the Pings read, in order
        std::optional<std::string> fail_close;  // our Close: a message failed the connection
        bool gateway_closed = false;            // the gateway's Close came: answered, then the end
        std::optional<std::string> close_answer;
    };

    // Reads what the socket holds and hands it on, then writes what that asks for; false once
    // the connection has ended, or reading has stopped at the gateway's Close. Pings answered
    // part-way go out before reading goes on, so that a flood read faster than it comes never
    // holds its Pongs back; a write waiting for room hears each time the lock is let go.
    // With `to_the_end` the peer's end (or a failure) was reported beside what came: a short
    // read does not show that the socket is empty then, and no later report would tell of the
    // end, so reading goes on until the socket has nothing more to give.
    bool read_pass(bool to_the_end = false) {
        for (;;) {
            const Pass pass = read_share(std::unique_lock(read_mutex_), to_the_end, kWholePass);
            // Seen by a write that found the lock taken before it looked (see wait_for_room).
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (room_waits_.load(std::memory_order_relaxed)) pass_over_.signal();
            if (pass != Pass::Paused) return pass != Pass::Ended;
        }
    }

    enum class Pass : std::uint8_t {
        Ended,    // the connection has ended, or reading stopped at the gateway's Close
        Drained,  // the socket has nothing more to give for now
        Paused,   // Pongs are due, or the round has read its share: more may be there
    };
    static constexpr std::size_t kWholePass = std::numeric_limits<std::size_t>::max();

    // Reads under `lock`, the read lock, then lets it go and writes what the reading asks for.
    Pass read_share(std::unique_lock<std::mutex> lock, bool to_the_end, std::size_t chunks) {
        const Pass pass = read_locked(to_the_end, chunks);
        std::optional<Due> due;
        if (std::exchange(due_, false)) due = std::exchange(due_writes_, Due{});
        lock.unlock();
        if (due) write_due(std::move(*due));
        return pass;
    }

    // Pauses after `chunks` reads from the socket, or once enough Pongs are due.
    Pass read_locked(bool to_the_end, std::size_t chunks) {
        if (ended() || stopped_) return Pass::Ended;
        if (!early_.empty() && !take_in(std::exchange(early_, {}))) return Pass::Ended;
        // A short read of an earlier pass says nothing of what has come since.
        wire_->forget_short_read();
        for (;;) {
            if (to_the_end) wire_->forget_short_read();
            const IoStep step = wire_->read(read_buffer_);
            switch (step.kind) {
                case IoStep::Kind::Done:
                    if (!take_in(std::string_view(read_buffer_.data(), step.bytes))) return Pass::Ended;
                    if (ended()) return Pass::Ended;  // a flood does not keep an ended connection read
                    if (!to_the_end && step.bytes < read_buffer_.size() && wire_->short_read_drains()) {
                        return Pass::Drained;
                    }
                    if (--chunks == 0 || due_writes_.pongs.size() >= kPongsAtOnce) return Pass::Paused;
                    continue;
                case IoStep::Kind::WantRead: return Pass::Drained;
                case IoStep::Kind::WantWrite:  // the TLS session has to answer first
                    if (wait_for_socket(fd_, POLLOUT, Clock::now() + options_.write_stall_limit)) continue;
                    SDK_LOG_DEBUG(kTarget, "WS IO Error for Chrome #{}: the socket stayed full", id_);
                    break;
                case IoStep::Kind::Closed: SDK_LOG_DEBUG(kTarget, "{}", step.error.message()); break;
                case IoStep::Kind::Failed:
                    SDK_LOG_DEBUG(kTarget, "WS IO Error for Chrome #{}: {}", id_, step.error.message());
                    break;
            }
            end();
            return Pass::Ended;
        }
    }

    // The Pongs owed go out first, unless our own Close has gone before them: then nothing
    // follows it. A Close of the gateway's that is ours to answer came after the Pings read
    // before it, and no Close of ours has gone yet.
    void write_due(Due due) {
        if (!due.pongs.empty() && (due.close_answer || !close_sent())) {
            const std::size_t pings = due.pongs.size();
            (void)writer_.write_frames(Opcode::Pong, std::move(due.pongs));
            for (std::size_t i = 0; i < pings; ++i) SDK_LOG_TRACE(kTarget, "done ping");
        }
        if (due.fail_close) close_with(std::move(*due.fail_close));
        if (due.gateway_closed) {
            if (due.close_answer) (void)writer_.write_frame(Opcode::Close, std::move(*due.close_answer));
            wire_->say_goodbye();
            end();
        }
    }

    // A write's wait for room in the socket. What comes meanwhile is read (and handed on, and
    // answered) on this thread a round at a time, unless another thread's pass reads it: then
    // only room, or the end of that pass, is waited for. Once reading has stopped at the
    // gateway's Close, only room is. False when the time ran out or the connection ended.
    bool wait_for_room(Clock::time_point deadline) noexcept {
        room_waits_.store(true);  // before the read lock is tried: see read_pass
        const bool room = wait_reading(deadline);
        room_waits_.store(false);
        return room;
    }

    bool wait_reading(Clock::time_point deadline) noexcept {
        try {
            bool reading = true;
            bool others_read = false;  // another thread's pass reads what comes
            bool paused = false;       // the last round stopped with more to read, maybe where no poll sees it
            for (;;) {
                // The limit holds however much keeps coming to read.
                if (ended() || Clock::now() >= deadline) return false;
                const bool look_in = reading && !others_read;
                std::array<pollfd, 2> p{pollfd{fd_, static_cast<short>(POLLOUT | (look_in ? POLLIN | POLLRDHUP : 0)), 0},
                                        pollfd{pass_over_.fd(), POLLIN, 0}};
                // After a round that paused, only a look: the rest is read at once.
                if (!wait_ready(p, paused ? Clock::now() : deadline) && !paused) return false;
                if (p[1].revents != 0) {
                    pass_over_.drain();
                    others_read = false;
                }
                const short got = p[0].revents;
                const bool end_seen = (got & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
                if (reading && (paused || (look_in && ((got & POLLIN) != 0 || end_seen)))) {
                    std::unique_lock lock(read_mutex_, std::try_to_lock);
                    if (!lock.owns_lock()) {
                        others_read = true;  // its pass reads all there is, what this round left included
                        paused = false;
                    } else {
                        const Pass pass = read_share(std::move(lock), end_seen, kChunksAtOnce);
                        paused = pass == Pass::Paused;
                        if (pass == Pass::Ended) {
                            if (ended()) return false;
                            reading = false;
                        }
                    }
                }
                if ((got & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    if (paused) read_on_.signal();  // whoever waits in the set reads on
                    return true;
                }
            }
        } catch (const std::exception& e) {
            // What was read may be lost: the connection cannot go on.
            SDK_LOG_ERROR(kTarget, "WS IO Error for Chrome #{}: {}", id_, e.what());
            end();
            return false;
        }
    }

    bool take_in(std::string_view bytes) {
        switch (frames_.feed(bytes, [this](FrameReader::Kind kind, std::string_view payload) {
            return on_frame(kind, payload);
        })) {
            case FrameReader::Outcome::Ok: return true;
            case FrameReader::Outcome::Stopped: return false;
            case FrameReader::Outcome::Violation: break;
        }
        SDK_LOG_DEBUG(kTarget, "Unhandled WebSocket error for Chrome #{}: {}", id_, frames_.violation());
        end();
        return false;
    }

    // False when reading stops: the connection has ended.
    bool on_frame(FrameReader::Kind kind, std::string_view payload) {
        using Kind = FrameReader::Kind;
        switch (kind) {
            case Kind::Text:
            case Kind::Binary: return on_message(kind == Kind::Text, payload);
            case Kind::Ping: {
                SDK_LOG_TRACE(kTarget, "received ping = {}", payload);
                if (!failing_) due().pongs.emplace_back(payload);  // answered once the pass is over
                return true;
            }
            case Kind::Pong:
                last_pong_.store(keepalive_time());
                SDK_LOG_TRACE(kTarget, "received pong = {}", payload);
                return true;
            case Kind::Close: on_close_frame(payload); return false;
        }
        return true;
    }

    bool on_message(bool text, std::string_view bytes) {
        SDK_LOG_TRACE(kTarget, "received message = {}({})", text ? "Text" : "Binary",
                      logging::loggable_text(text::utf8_lossy(bytes)));
        if (failing_) return true;  // nothing after the failure is handed on
        if (text && !text::is_valid_utf8(bytes)) {
            // What it said cannot be known, a reply included: the connection fails, and every
            // call waiting on it hears so (RFC 6455, section 8.1). Reading goes on until the
            // gateway's Close (or the close time-out), so that ours reaches it before the socket
            // is cut.
            SDK_LOG_WARN(kTarget, "a text message that is not UTF-8 ({} bytes) ends the connection", bytes.size());
            failing_ = true;
            due().fail_close = std::string{static_cast<char>(kInvalidPayloadData >> 8U),
                                           static_cast<char>(kInvalidPayloadData & 0xFFU)};
            return true;
        }
        const bool handed_on = text ? hand_on(bytes) : hand_on(text::utf8_lossy(bytes));
        if (!handed_on) end();
        return handed_on;
    }

    // A reply goes straight to its caller through the router; the rest to the channel.
    // False when the channel's receiver is gone.
    template <class Text>
    bool hand_on(Text&& text) {
        std::any read;
        if (router_ && router_(std::string_view(text), read)) return true;
        return sender_.send(TransportMessage::of_text(std::string(std::forward<Text>(text)), std::move(read)))
            .has_value();
    }

    // The gateway's Close, or its answer to ours: answered when it was not ours, then the
    // connection ends, once the pass is over. Reading stops here.
    void on_close_frame(std::string_view payload) {
        if (payload.size() < 2) {
            SDK_LOG_TRACE(kTarget, "received close = None");
        } else {
            const unsigned code = (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
            SDK_LOG_TRACE(kTarget, "received close = Some(CloseFrame {{ code: {}, reason: \"{}\" }})", code,
                          text::utf8_lossy(payload.substr(2)));
        }
        bool answer = false;
        {
            std::lock_guard lock(state_mutex_);
            close_received_ = true;
            answer = !close_sent_;
            close_sent_ = true;
        }
        writer_.stop_messages();
        stopped_ = true;
        Due& d = due();
        d.gateway_closed = true;
        // Its status code, if any.
        if (answer) d.close_answer = std::string(payload.substr(0, payload.size() < 2 ? 0 : 2));
    }

    // Under the read lock.
    Due& due() {
        due_ = true;
        return due_writes_;
    }

    // ---- keep-alive and the close time-out, on the I/O thread

    Clock::time_point next_deadline() {
        auto next = keepalive_on_ ? next_keepalive_ : Clock::time_point::max();
        std::lock_guard lock(state_mutex_);
        if (close_deadline_) next = std::min(next, *close_deadline_);
        return next;
    }

    void run_due_timers() {
        const auto now = Clock::now();
        bool stop_keepalive = false;
        bool close_overdue = false;
        {
            std::lock_guard lock(state_mutex_);
            stop_keepalive = ended_ || close_received_ || stop_requested_;
            close_overdue = !ended_ && close_deadline_ && now >= *close_deadline_;
        }
        if (close_overdue) {
            SDK_LOG_DEBUG(kTarget, "the gateway did not close the connection in time; closing the socket");
            end();
        }
        if (!keepalive_on_) return;
        if (stop_keepalive) {
            SDK_LOG_INFO(kTarget, "====stop ping pong schedule====");
            keepalive_on_ = false;
        } else if (now >= next_keepalive_) {
            check_due_ ? check_pong(now) : ping(now);
        }
    }

    void ping(Clock::time_point now) {
        (void)writer_.write_frame(Opcode::Ping, {});  // a failed write ends the connection
        ping_time_ = keepalive_time();
        next_keepalive_ = now + options_.pong_deadline;
        check_due_ = true;
    }

    void check_pong(Clock::time_point now) {
        const bool missed = last_pong_.load() < ping_time_;
        if (missed) {
            if (!sender_.send(TransportMessage::of(TransportMessage::Kind::PongMissed))) {
                SDK_LOG_WARN(kTarget, "Couldn't send message to transport loop telling it pong missed");
            }
            if (missed_before_) {
                SDK_LOG_WARN(kTarget, "decide to be disconnect");
                send_shutdown();
                keepalive_on_ = false;
                return;
            }
        }
        missed_before_ = missed;
        next_keepalive_ = now + (options_.ping_interval - options_.pong_deadline);
        check_due_ = false;
    }

    // Whole clock units since the opening.
    std::int64_t keepalive_time() const {
        const auto unit = std::max(options_.keepalive_clock_unit, std::chrono::nanoseconds(1));
        return (Clock::now() - opened_at_) / unit;
    }

    // ---- the end

    bool ended() const { return ended_seen_.load(std::memory_order_acquire); }

    bool close_sent() {
        std::lock_guard lock(state_mutex_);
        return close_sent_;
    }

    bool io_finished() {
        std::lock_guard lock(state_mutex_);
        return finished_;
    }

    // Ends the connection once, from any thread: no frame goes out any more, every thread
    // waiting on the socket wakes, and the message-handling thread is told.
    void end() {
        {
            std::lock_guard lock(state_mutex_);
            if (ended_) return;
            ended_ = true;
            ended_seen_.store(true, std::memory_order_release);
        }
        writer_.close([this] { ::shutdown(fd_, SHUT_RDWR); });
        SDK_LOG_INFO(kTarget, "Sending shutdown message to message handling loop");
        send_shutdown();
        wake_io();
    }

    void send_shutdown() {
        if (shutdown_sent_.exchange(true)) return;
        bool local = false;
        {
            std::lock_guard lock(state_mutex_);
            local = stop_requested_;
        }
        // After a local shutdown the message-handling thread may already be gone: expected.
        if (!sender_.send(TransportMessage::of(TransportMessage::Kind::Shutdown)) && !local) {
            SDK_LOG_WARN(kTarget, "Couldn't send message to transport loop telling it to shut down");
        }
    }

    const std::unique_ptr<Wire> wire_;
    const int fd_;
    SocketWriter writer_;
    const std::string id_;
    TransportSender sender_;
    const ReplyRouter router_;
    const ConnectionOptions options_;
    const Clock::time_point opened_at_;
    WakeFd io_wake_;      // wakes the I/O thread
    WakeFd caller_wake_;  // wakes the caller that reads, when another thread fills its slot
    WakeFd read_on_;      // a write's round left more to read: whoever waits in the set reads it
    Epoll epoll_;         // the socket and the wake-ups above
    WakeFd pass_over_;    // a pass let the read lock go while a write waited for room
    std::atomic<bool> room_waits_{false};  // a write waits for room (one at a time: the writer's)

    // Reading, under the read lock.
    std::mutex read_mutex_;
    FrameReader frames_;
    std::vector<char> read_buffer_;
    std::string early_;
    bool failing_ = false;  // a message failed the connection: the rest is not handed on
    bool stopped_ = false;  // the gateway's Close was read: nothing after it is
    bool due_ = false;      // the pass left something in `due_writes_`
    Due due_writes_;

    std::mutex reading_mutex_;
    std::condition_variable io_cv_;                   // where the I/O thread parks
    const ReplySlot* reader_ = nullptr;               // the slot of the caller that reads the socket, if one does
    std::vector<std::shared_ptr<ReplySlot>> queued_;  // the slots of callers waiting to read, in the order they came
    bool io_parked_ = false;                          // the I/O thread waits until no caller reads
    bool io_attention_ = false;                       // the I/O thread is to look at the connection's state
    std::atomic<bool> stop_io_{false};
    std::atomic<bool> shutdown_sent_{false};
    std::atomic<std::int64_t> last_pong_{0};  // the opening counts as a Pong

    // The connection's state, shared by every thread.
    std::mutex state_mutex_;
    std::condition_variable finished_cv_;
    bool ended_ = false;
    std::atomic<bool> ended_seen_{false};  // `ended_`, for a look without the lock
    bool close_sent_ = false;
    bool close_received_ = false;
    bool stop_requested_ = false;
    bool finished_ = false;
    std::optional<Clock::time_point> close_deadline_;

    // The keep-alive, on the I/O thread only: a Ping at once, then its check, and so on.
    bool keepalive_on_ = true;
    bool check_due_ = false;
    bool missed_before_ = false;
    Clock::time_point next_keepalive_ = Clock::now();
    std::int64_t ping_time_ = 0;
};

}  // namespace

std::shared_ptr<ConnectionSession> make_direct_session(std::unique_ptr<Wire> wire, std::string early,
                                                       std::optional<std::uint32_t> id, TransportSender sender,
                                                       const ConnectionOptions& options, ReplyRouter router) {
    auto session = std::make_shared<DirectSession>(std::move(wire), std::move(early), id, std::move(sender), options,
                                                   std::move(router));
    start_io_thread(session);
    return session;
}

}  // namespace sdk_core::transport

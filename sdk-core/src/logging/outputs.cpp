#include "logging/outputs.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "base64.hpp"
#include "json/document.hpp"
#include "logging/redact.hpp"

namespace sdk_core::logging {
namespace {

namespace chr = std::chrono;

// What a time stamp shows of one local second: "2024-03-09 23:59:59", " +08:00" and the date.
// Lines of the same second share it, so the calendar is consulted once per second.
struct LocalSecond {
    std::int64_t second = std::numeric_limits<std::int64_t>::min();  // since the epoch
    std::array<char, 19> clock_text{};                                 // yyyy-mm-dd hh:mm:ss
    std::array<char, 10> offset_text{};                                // " +hh:mm" or " +hh:mm:ss"
    std::size_t offset_size = 0;
    int date = 0;  // yyyymmdd
};

// `value` in `width` decimal digits with leading zeros, written at `to`.
void put_digits(char* to, long value, int width) noexcept {
    for (int i = width - 1; i >= 0; --i) {
        to[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

LocalSecond local_second(std::int64_t second) noexcept {
    LocalSecond out;
    out.second = second;
    std::tm tm{};
    const auto t = static_cast<std::time_t>(second);
    if (::localtime_r(&t, &tm) == nullptr) tm = std::tm{};
    char* c = out.clock_text.data();  // "yyyy-mm-dd hh:mm:ss"
    put_digits(c, tm.tm_year + 1900L, 4);
    c[4] = '-';
    put_digits(c + 5, tm.tm_mon + 1L, 2);
    c[7] = '-';
    put_digits(c + 8, tm.tm_mday, 2);
    c[10] = ' ';
    put_digits(c + 11, tm.tm_hour, 2);
    c[13] = ':';
    put_digits(c + 14, tm.tm_min, 2);
    c[16] = ':';
    put_digits(c + 17, tm.tm_sec, 2);
    const long offset = tm.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    char* o = out.offset_text.data();  // " +hh:mm" and ":ss" when the offset has seconds
    o[0] = ' ';
    o[1] = offset < 0 ? '-' : '+';
    put_digits(o + 2, magnitude / 3600 % 100, 2);
    o[4] = ':';
    put_digits(o + 5, magnitude / 60 % 60, 2);
    out.offset_size = 7;
    if (magnitude % 60 != 0) {
        o[7] = ':';
        put_digits(o + 8, magnitude % 60, 2);
        out.offset_size = 10;
    }
    out.date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    return out;
}

// The time stamp of `nanoseconds` into `second`: no fraction at all on a whole second, else the
// fewest of 3, 6 or 9 digits that hold it.
void append_time_stamp(std::string& out, const LocalSecond& second, long nanoseconds) {
    out.append(second.clock_text.data(), second.clock_text.size());
    if (nanoseconds != 0) {
        char fraction[10];
        fraction[0] = '.';
        int digits = 9;
        long value = nanoseconds;
        if (value % 1'000'000 == 0) {
            digits = 3;
            value /= 1'000'000;
        } else if (value % 1'000 == 0) {
            digits = 6;
            value /= 1'000;
        }
        put_digits(fraction + 1, value, digits);
        out.append(fraction, static_cast<std::size_t>(digits) + 1);
    }
    out.append(second.offset_text.data(), second.offset_size);
}

struct SplitTime {
    std::int64_t second;
    long nanoseconds;  // within the second
};

SplitTime split(chr::system_clock::time_point time) noexcept {
    const auto seconds = chr::floor<chr::seconds>(time);
    return {seconds.time_since_epoch().count(),
            static_cast<long>(chr::duration_cast<chr::nanoseconds>(time - seconds).count())};
}

std::string_view file_prefix(OutputKind kind) {
    switch (kind) {
        case OutputKind::Program: return "program.log.";
        case OutputKind::Client: return "client.log.";
        case OutputKind::Notify: return "notify.log.";
    }
    return "program.log.";
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Trace: return spdlog::level::trace;
        case Level::Off: break;
    }
    return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err: return Level::Error;
        case spdlog::level::warn: return Level::Warn;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::debug: return Level::Debug;
        case spdlog::level::trace: return Level::Trace;
        default: break;
    }
    return Level::Off;
}

std::string_view view(spdlog::string_view_t text) { return {text.data(), text.size()}; }

void report(std::string_view what) noexcept {
    try {
        const std::string text = fmt::format("log line lost: {}\n", what);
        std::fwrite(text.data(), 1, text.size(), stderr);
    } catch (...) {
    }
}

}  // namespace

std::string local_time_stamp(chr::system_clock::time_point time) {
    const SplitTime t = split(time);
    std::string out;
    append_time_stamp(out, local_second(t.second), t.nanoseconds);
    return out;
}

namespace {

// "[" time " " LEVEL "] " message, or with the target: "[" time " " LEVEL " " target "] " message.
void append_line_text(std::string& out, std::string_view time_stamp, Level level,
                      std::optional<std::string_view> target, std::string_view message) {
    out += '[';
    out += time_stamp;
    out += ' ';
    out += level_name(level);
    if (target) {
        out += ' ';
        out += *target;
    }
    out += "] ";
    out += message;
}

void append_plain_line(std::string& out, std::string_view time_stamp, Level level, std::string_view message) {
    append_line_text(out, time_stamp, level, std::nullopt, message);
}

// The program line's text built in `scratch`, appended to `out` in Base64.
void append_program_line(std::string& out, std::string& scratch, std::string_view time_stamp, Level level,
                         std::string_view target, std::string_view message) {
    scratch.clear();
    append_line_text(scratch, time_stamp, level, target, message);
    base64::encode_to(out, scratch);
}

}  // namespace

std::string program_log_format(std::string_view time_stamp, Level level, std::string_view target,
                               std::string_view message) {
    std::string out;
    std::string scratch;
    append_program_line(out, scratch, time_stamp, level, target, message);
    return out;
}

std::string plain_log_format(std::string_view time_stamp, Level level, std::string_view message) {
    std::string out;
    append_plain_line(out, time_stamp, level, message);
    return out;
}

// The record travels to the sink as an spdlog message whose logger name is the record's target
// and whose time is the record's; the sink formats its line into a batch, and a flush writes the
// batch to the day's file with one write(). Both run under the base sink's lock, which also
// guards the open file.
class DailyLogOutput::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    Sink(OutputKind kind, std::filesystem::path folder, WallClock clock)
        : kind_(kind), folder_(std::move(folder)), clock_(std::move(clock)) {}
    ~Sink() override { close_file(); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    Sink(Sink&&) = delete;
    Sink& operator=(Sink&&) = delete;

    [[nodiscard]] chr::system_clock::time_point now() const { return clock_(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        try {
            const SplitTime time = split(msg.time);
            if (time.second != second_.second) second_ = local_second(time.second);
            if (!batch_.empty() && second_.date != batch_date_) write_batch();  // the next day's file
            batch_date_ = second_.date;
            stamp_.clear();
            append_time_stamp(stamp_, second_, time.nanoseconds);
            const Level level = from_spdlog(msg.level);
            if (kind_ == OutputKind::Program) {
                append_program_line(batch_, scratch_, stamp_, level, view(msg.logger_name), view(msg.payload));
            } else {
                append_plain_line(batch_, stamp_, level, view(msg.payload));
            }
            batch_ += '\n';
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("unknown failure");
        }
    }
    void flush_() override {
        if (!batch_.empty()) write_batch();
    }

private:
    // A large burst leaves no large buffer behind.
    static constexpr std::size_t kKeptCapacity = 1 << 20;

    void write_batch() {
        append(batch_date_, batch_);
        batch_.clear();
        if (batch_.capacity() > kKeptCapacity) batch_.shrink_to_fit();
    }

    void append(int date, std::string_view lines) {
        if (fd_ >= 0 && date != date_) close_file();
        if (fd_ < 0) {
            const std::filesystem::path path = folder_ / fmt::format("{}{:08}", file_prefix(kind_), date);
            // The program log holds accounts and orders: the owner's alone, and a symbolic
            // link planted in the file's place is refused rather than followed.
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                const int error = errno;
                report(fmt::format("cannot open {}: {}", path.string(), std::generic_category().message(error)));
                return;
            }
            fd_ = fd;
            if (date != date_) cut_line_ = false;
            date_ = date;
        }
        if (cut_line_ && !write_all("\n")) return;  // end the cut line so this one starts afresh
        cut_line_ = false;
        write_all(lines);
    }

    // On failure the rest of the text is lost, the file is closed for the next line to reopen, and
    // cut_line_ tells whether a part of the text already reached the file.
    bool write_all(std::string_view text) {
        const std::size_t size = text.size();
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                report(fmt::format("cannot write {}{:08}: {}", file_prefix(kind_), date_,
                                   std::generic_category().message(error)));
                cut_line_ = cut_line_ || text.size() < size;
                ::close(fd_);
                fd_ = -1;
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void close_file() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    OutputKind kind_;
    std::filesystem::path folder_;
    WallClock clock_;
    int fd_ = -1;
    int date_ = 0;           // yyyymmdd of the open file, or of the last one
    bool cut_line_ = false;  // a failed write left part of a line in that file
    LocalSecond second_;     // the second of the last line
    std::string batch_;      // lines formatted and not yet written
    int batch_date_ = 0;     // the day the batch's lines belong to
    std::string stamp_;
    std::string scratch_;
};

DailyLogOutput::DailyLogOutput(OutputKind kind, std::filesystem::path folder, WallClock clock)
    : kind_(kind), sink_(std::make_unique<Sink>(kind, std::move(folder), std::move(clock))) {}
DailyLogOutput::~DailyLogOutput() = default;

bool DailyLogOutput::takes(std::string_view target) const noexcept {
    switch (kind_) {
        case OutputKind::Program: return target != "notify";
        case OutputKind::Client: return target == "client";
        case OutputKind::Notify: return target == "notify";
    }
    return false;
}

void DailyLogOutput::write(Level level, std::string_view target, std::string_view message) noexcept {
    if (!takes(target)) return;
    try {
        add(sink_->now(), level, target, message);
    } catch (...) {
        report("the clock failed");
        return;
    }
    flush();
}

void DailyLogOutput::add(chr::system_clock::time_point time, Level level, std::string_view target,
                         std::string_view message) noexcept {
    if (!takes(target)) return;
    try {
        const spdlog::details::log_msg msg(time, spdlog::source_loc{},
                                           spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                           spdlog::string_view_t(message.data(), message.size()));
        sink_->log(msg);
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown failure");
    }
}

void DailyLogOutput::flush() noexcept {
    try {
        sink_->flush();
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown failure");
    }
}

namespace {

// Records waiting for the writer, packed one behind the other in one buffer: no allocation per
// record once the buffer has grown. A record whose message ends in a document's masked text keeps
// a copy of that document beside the buffer, and its text is written by the writer.
class RecordQueue {
public:
    struct Record {
        chr::system_clock::time_point time;
        Level level;
        std::string_view target;
        std::string_view message;  // all of it, or the prefix of a masked value
        std::optional<json::Node> masked;
    };

    [[nodiscard]] bool empty() const noexcept { return packed_.empty(); }
    [[nodiscard]] std::size_t bytes() const noexcept { return packed_.size() + document_bytes_; }

    void push(chr::system_clock::time_point time, Level level, std::string_view target, std::string_view message) {
        push_head(time, level, target, message, kNone);
    }
    // The value's document is copied into one kept from an earlier batch: no allocation once the
    // kept ones have grown.
    void push(chr::system_clock::time_point time, Level level, std::string_view target, std::string_view prefix,
              json::Node masked) {
        if (used_documents_ == documents_.size()) documents_.emplace_back();
        documents_[used_documents_] = masked.document();
        push_head(time, level, target, prefix, masked.index());
        ++used_documents_;
        document_bytes_ += masked.document().text().size();
    }

    template <class F>
    void for_each(F&& f) const {
        std::size_t document = 0;
        for (std::size_t at = 0; at < packed_.size();) {
            Head head;
            std::memcpy(&head, packed_.data() + at, sizeof head);
            at += sizeof head;
            const std::string_view target(packed_.data() + at, head.target_size);
            at += head.target_size;
            const std::string_view message(packed_.data() + at, head.message_size);
            at += head.message_size;
            std::optional<json::Node> masked;
            if (head.node != kNone) masked.emplace(documents_[document++], head.node);
            f(Record{head.time, head.level, target, message, masked});
        }
    }

    void clear() noexcept {
        packed_.clear();
        if (packed_.capacity() > kKeptCapacity) packed_.shrink_to_fit();
        used_documents_ = 0;
        document_bytes_ = 0;
        if (documents_.size() > kKeptDocuments) {
            documents_.erase(documents_.begin() + kKeptDocuments, documents_.end());
            documents_.shrink_to_fit();
        }
    }
    void swap(RecordQueue& other) noexcept {
        packed_.swap(other.packed_);
        documents_.swap(other.documents_);
        std::swap(used_documents_, other.used_documents_);
        std::swap(document_bytes_, other.document_bytes_);
    }

private:
    static constexpr std::size_t kKeptCapacity = 1 << 20;
    static constexpr std::size_t kKeptDocuments = 2048;
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    struct Head {
        chr::system_clock::time_point time;
        Level level;
        std::uint32_t target_size;
        std::uint32_t message_size;
        std::uint32_t node;  // the masked value's node in the next kept document, or kNone
    };

    void push_head(chr::system_clock::time_point time, Level level, std::string_view target, std::string_view message,
                   std::uint32_t node) {
        const Head head{time, level, static_cast<std::uint32_t>(target.size()),
                        static_cast<std::uint32_t>(message.size()), node};
        packed_.append(reinterpret_cast<const char*>(&head), sizeof head);
        packed_.append(target.substr(0, head.target_size));
        packed_.append(message.substr(0, head.message_size));
    }

    std::string packed_;
    std::vector<json::Document> documents_;  // the first used_documents_ belong to queued records
    std::size_t used_documents_ = 0;
    std::size_t document_bytes_ = 0;
};

// Callers queue their records and go on; a writer thread formats and writes them in batches: a
// batch gathers from its first record for at most kBatchTime, or until it reaches kBatchBytes.
// An Error record is written before its caller goes on, and so is everything queued before it.
class FileLogger final : public Logger {
public:
    FileLogger(const std::filesystem::path& folder, const WallClock& clock)
        : clock_(clock),
          outputs_{DailyLogOutput(OutputKind::Program, folder, clock),
                   DailyLogOutput(OutputKind::Client, folder, clock),
                   DailyLogOutput(OutputKind::Notify, folder, clock)},
          writer_([this] { run(); }) {
        ForkGuard::add(this);
    }

    ~FileLogger() override {
        ForkGuard::remove(this);
        {
            const std::lock_guard lock(queue_mutex_);
            stopping_ = true;
        }
        if (forked_) {
            // The thread and its waits are the parent's: neither woken nor joined here.
            static_cast<void>(new std::thread(std::move(writer_)));
        } else {
            wake_.notify_one();
            writer_.join();
        }
        flush();
    }
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;
    FileLogger(FileLogger&&) = delete;
    FileLogger& operator=(FileLogger&&) = delete;

    void log(Level level, std::string_view target, std::string_view message) noexcept override {
        queue(level, [&](chr::system_clock::time_point time) { queue_.push(time, level, target, message); });
    }

    // The value's document is copied now and its text written by the writer.
    void log_masked(Level level, std::string_view target, std::string_view prefix, json::Node value) noexcept override {
        queue(level, [&](chr::system_clock::time_point time) { queue_.push(time, level, target, prefix, value); });
    }

    void flush() noexcept override {
        const std::lock_guard writing(write_mutex_);
        {
            const std::lock_guard lock(queue_mutex_);
            queue_.swap(writing_);
        }
        writing_.for_each([this](const RecordQueue::Record& r) {
            std::string_view message = r.message;
            if (r.masked) {
                try {
                    masked_line_.assign(r.message);
                    append_masked(masked_line_, *r.masked);
                    message = masked_line_;
                } catch (...) {
                    report("a masked value could not be written");
                    return;
                }
            }
            for (auto& output : outputs_) output.add(r.time, r.level, r.target, message);
        });
        for (auto& output : outputs_) output.flush();
        writing_.clear();
        if (masked_line_.capacity() > kKeptLine) masked_line_ = std::string();
    }

private:
    // Stamps and queues one record with `push` and tells or helps the writer as the queue asks.
    template <class Push>
    void queue(Level level, const Push& push) noexcept {
        if (level == Level::Trace || level == Level::Off) return;
        bool wake = false;
        bool write_now = level == Level::Error;
        try {
            const auto time = clock_();
            const std::lock_guard lock(queue_mutex_);
            wake = queue_.empty();
            push(time);
            wake = wake || queue_.bytes() >= kBatchBytes;
            write_now = write_now || queue_.bytes() >= kMostQueued;  // the writer is behind: help it
            write_now = write_now || forked_;                         // no writer in a forked child
        } catch (const std::exception& e) {
            report(e.what());
            return;
        } catch (...) {
            report("unknown failure");
            return;
        }
        if (write_now) {
            flush();
        } else if (wake) {
            wake_.notify_one();
        }
    }

    // Every live file logger, so that a fork finds each one's locks free (the parent holds them
    // across the fork) and the child, which has no writer thread, writes its lines itself.
    class ForkGuard {
    public:
        static void add(FileLogger* logger) {
            auto& g = instance();
            const std::lock_guard lock(g.mutex_);
            g.loggers_.push_back(logger);
        }
        static void remove(FileLogger* logger) {
            auto& g = instance();
            const std::lock_guard lock(g.mutex_);
            std::erase(g.loggers_, logger);
        }

    private:
        static ForkGuard& instance() {
            static auto* g = new ForkGuard();  // never destroyed: a fork may come during exit
            return *g;
        }
        ForkGuard() { ::pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child); }

        static void before_fork() {
            auto& g = instance();
            g.mutex_.lock();
            for (FileLogger* l : g.loggers_) {
                l->write_mutex_.lock();
                l->queue_mutex_.lock();
            }
        }
        static void unlock_all(bool child) {
            auto& g = instance();
            for (FileLogger* l : g.loggers_) {
                if (child) {
                    l->forked_ = true;
                    l->queue_.clear();  // the parent's records: the parent writes them
                }
                l->queue_mutex_.unlock();
                l->write_mutex_.unlock();
            }
            g.mutex_.unlock();
        }
        static void after_fork_in_parent() { unlock_all(false); }
        static void after_fork_in_child() { unlock_all(true); }

        std::mutex mutex_;
        std::vector<FileLogger*> loggers_;
    };

    static constexpr auto kBatchTime = chr::milliseconds(100);
    static constexpr std::size_t kBatchBytes = 256 * 1024;
    static constexpr std::size_t kMostQueued = 16 * 1024 * 1024;
    static constexpr std::size_t kKeptLine = 1 << 16;

    void run() noexcept {
        std::unique_lock lock(queue_mutex_);
        while (!stopping_) {
            if (queue_.empty()) {
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });  // ended by the destructor
                continue;
            }
            wake_.wait_for(lock, kBatchTime, [this] { return stopping_ || queue_.bytes() >= kBatchBytes; });
            lock.unlock();
            flush();
            lock.lock();
        }
    }

    WallClock clock_;
    std::array<DailyLogOutput, 3> outputs_;  // program, client, notify: the order lines are written in
    std::mutex write_mutex_;                 // one flush at a time; taken before queue_mutex_
    RecordQueue writing_;                    // the batch being written, under write_mutex_
    std::string masked_line_;                // a line with a masked value, under write_mutex_
    std::mutex queue_mutex_;
    std::condition_variable wake_;
    RecordQueue queue_;
    bool stopping_ = false;
    bool forked_ = false;  // this is a forked child: the writer thread stayed in the parent
    std::thread writer_;   // last: starts once everything above is built
};

}  // namespace

std::unique_ptr<Logger> make_file_logger(std::filesystem::path folder, WallClock clock) {
    return std::make_unique<FileLogger>(folder, clock);
}

}  // namespace sdk_core::logging

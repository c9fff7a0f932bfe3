/*
 * Runs the mock gateway as a Python child process and talks to it on two line-based channels.
 * start spawns it with pipes on its input and output, takes its first output line as the JSON info
 * object and connects to the control address named there. command then sends one JSON line per
 * request and reads one back, under the mutex. The destructor closes the input and reaps the
 * child, and it also runs when start fails part way.
 */
#include "testing/test_gateway.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace sdk_core::testing {
namespace {

// Bounds on waiting for the gateway's first output line and for each control answer.
constexpr int kStartTimeoutMs = 60'000;
constexpr int kCommandTimeoutMs = 60'000;

// Loops over partial and interrupted sends. MSG_NOSIGNAL makes a closed peer a false result rather
// than a SIGPIPE that would end the test process.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Splits at the last colon so IPv6 colons stay in the host: "[::1]:9000" gives host "::1", port
// 9000 and AF_INET6. An address with no colon, as the empty fallback in start, gives -1.
int connect_control(const std::string& address) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = address.substr(0, colon);
    const int port = std::stoi(address.substr(colon + 1));
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const bool v6 = host.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc = -1;
    if (v6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET6, host.c_str(), &sa.sin6_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<TestGateway> TestGateway::start(std::vector<std::string> args, std::string& error) {
    int in_pipe[2];
    int out_pipe[2];
    // With O_CLOEXEC, only the ends that dup2 puts on 0 and 1 reach the child, since those copies
    // lose the flag.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return nullptr;
    }
    std::vector<std::string> argv_text = {TAVIK_TEST_PYTHON, "-m", "gateway_mock"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, TAVIK_TEST_GATEWAY_DIR);
    auto gateway = std::unique_ptr<TestGateway>(new TestGateway());
    const int rc = ::posix_spawn(&gateway->pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // The parent closes the child's ends so that closing stdin_fd_ later gives the child end of
    // input. Storing the descriptors before checking rc lets the destructor close them on every
    // return.
    gateway->stdin_fd_ = in_pipe[1];
    gateway->stdout_fd_ = out_pipe[0];
    if (rc != 0) {
        gateway->pid_ = -1;
        error = std::string("cannot start the test gateway: ") + std::strerror(rc);
        return nullptr;
    }
    std::string line;
    if (!gateway->read_line(gateway->stdout_fd_, gateway->stdout_buffer_, line, kStartTimeoutMs)) {
        error = "the test gateway printed no address";
        return nullptr;
    }
    // Parsed without exceptions, so text that is not JSON fails the object check.
    gateway->info_ = json::Value::parse(line, nullptr, false);
    if (!gateway->info_.is_object()) {
        error = "the test gateway printed: " + line;
        return nullptr;
    }
    gateway->control_fd_ = connect_control(member<std::string>(gateway->info_, "control", ""));
    if (gateway->control_fd_ < 0) {
        error = "cannot reach the test gateway's control channel";
        return nullptr;
    }
    return gateway;
}

TestGateway::~TestGateway() {
    close_fd(control_fd_);
    close_fd(stdin_fd_);  // the gateway ends when its input closes
    if (pid_ > 0) {
        int status = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 10 ms for up to 10 s for the exit that closing stdin starts. After that it
        // kills the child and does a blocking wait, so no zombie is left.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    close_fd(stdout_fd_);
}

// Bytes after the newline stay in the per-channel buffer for the next call, and the deadline
// covers the whole line. Returns false on timeout, poll error or end of file.
bool TestGateway::read_line(int fd, std::string& buffer, std::string& line, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (const auto nl = buffer.find('\n'); nl != std::string::npos) {
            line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

json::Value TestGateway::command(std::string_view name, json::Value args) {
    // Held across send and answer so lines from concurrent callers do not interleave. A non-object
    // args becomes an empty object, and "cmd" overrides any given one.
    std::lock_guard lock(mutex_);
    if (!args.is_object()) args = json::Value::object();
    args["cmd"] = std::string(name);
    // Channel failures come back in the shape of a refusal, so callers only test "ok".
    if (!write_all(control_fd_, args.dump() + "\n")) return {{"ok", false}, {"error", "control channel closed"}};
    std::string line;
    if (!read_line(control_fd_, control_buffer_, line, kCommandTimeoutMs)) {
        return {{"ok", false}, {"error", "no answer on the control channel"}};
    }
    auto answer = json::Value::parse(line, nullptr, false);
    if (!answer.is_object()) return {{"ok", false}, {"error", "bad answer: " + line}};
    return answer;
}

json::Value TestGateway::expect_ok(std::string_view name, json::Value args) {
    auto answer = command(name, std::move(args));
    // A missing or non-boolean "ok" counts as refused; EXPECT lets the test go on.
    EXPECT_TRUE(member<bool>(answer, "ok", false)) << name << ": " << answer.dump();
    return answer;
}

}  // namespace sdk_core::testing

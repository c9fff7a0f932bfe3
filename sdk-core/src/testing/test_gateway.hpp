// The mock trading gateway, run as a child process for tests, and its control channel.
//
// The gateway prints one JSON line when it listens (its URL, the PEM file of its test
// certificate authority and its control address) and ends when its standard input closes.
// Each control command is one JSON object per line, answered by one JSON line.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace sdk_core::testing {

// Whether the code runs at its own speed: not under a sanitizer, which slows it so much that a
// bound on how long a flood of frames takes to handle means nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kFullSpeed = false;
#else
inline constexpr bool kFullSpeed = true;
#endif

// A member of a JSON object when it is there and of type T, otherwise the fallback.
template <class T>
T member(const json::Value& object, const std::string& key, T fallback) {
    if (!object.is_object() || !object.contains(key)) return fallback;
    try {
        return object.at(key).template get<T>();
    } catch (...) {
        return fallback;
    }
}

class TestGateway {
public:
    // Starts `python -m gateway_mock` with the given arguments (default: a TLS listener).
    // Returns null, with the reason in `error`, when it does not come up.
    static std::unique_ptr<TestGateway> start(std::vector<std::string> args, std::string& error);
    static std::unique_ptr<TestGateway> start(std::string& error) { return start({"--tls"}, error); }

    ~TestGateway();
    TestGateway(const TestGateway&) = delete;
    TestGateway& operator=(const TestGateway&) = delete;

    [[nodiscard]] const json::Value& info() const { return info_; }
    [[nodiscard]] std::string url() const { return member<std::string>(info_, "url", ""); }
    [[nodiscard]] std::string ca_path() const { return member<std::string>(info_, "ca", ""); }
    [[nodiscard]] std::string info_text(const std::string& key) const { return member<std::string>(info_, key, ""); }

    // Runs one command ({"cmd": name, ...args}); the answer, or {"ok": false, "error": ...}.
    json::Value command(std::string_view name, json::Value args = json::Value::object());
    // As `command`, but a refused command fails the calling test (and returns the answer).
    json::Value expect_ok(std::string_view name, json::Value args = json::Value::object());

private:
    TestGateway() = default;
    bool read_line(int fd, std::string& buffer, std::string& line, int timeout_ms);

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int control_fd_ = -1;
    std::string stdout_buffer_;
    std::string control_buffer_;
    json::Value info_;
    std::mutex mutex_;
};

// A test suite sharing one gateway: started once for the suite, trusted through SSL_CERT_FILE
// and cleared before each test. A suite that needs other gateway arguments hides
// SetUpTestSuite with one that calls start_gateway with them.
class GatewaySuite : public ::testing::Test {
protected:
    static void start_gateway(std::vector<std::string> args) {
        std::string error;
        gateway_ = TestGateway::start(std::move(args), error).release();
        ASSERT_NE(gateway_, nullptr) << error;
    }
    static void SetUpTestSuite() { start_gateway({"--tls"}); }
    static void TearDownTestSuite() {
        delete gateway_;
        gateway_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(gateway_, nullptr);
        ::setenv("SSL_CERT_FILE", gateway_->ca_path().c_str(), 1);
        gateway_->expect_ok("clear");
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    static inline TestGateway* gateway_ = nullptr;
};

}  // namespace sdk_core::testing

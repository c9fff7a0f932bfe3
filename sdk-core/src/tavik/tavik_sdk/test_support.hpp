// Test aid: a suite with the test gateway and one SDK object on it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/log.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"
#include "testing/test_gateway.hpp"

namespace sdk_core::tavik::tavik_sdk {

inline constexpr auto kGuard = std::chrono::seconds(30);  // failure guard only

// Writes a TAStatus object into extra and replaces any TAStatus key already there. ok_body passes
// code 0 with an empty cause, and refused_body passes code 1 with the given cause and no other
// keys.
inline json::Value status_body(int code, const std::string& cause, json::Value extra = json::Value::object()) {
    extra["TAStatus"] = {{"cause", cause}, {"code", code}, {"count", 0},
                         {"date", "20260101"}, {"erro", "0"}, {"time", "120000"}};
    return extra;
}
inline json::Value ok_body(json::Value extra = json::Value::object()) { return status_body(0, "", std::move(extra)); }
inline json::Value refused_body(const std::string& cause) { return status_body(1, cause); }

// `text` equals `expected`, or starts with it less its last character when that is "*".
inline void expect_text(const std::string& text, const std::string& expected) {
    // For example, expected "logged*" accepts "logged in", because only the prefix "logged" is
    // compared; without a trailing "*" the whole text must match.
    if (expected.ends_with('*')) {
        EXPECT_TRUE(text.starts_with(expected.substr(0, expected.size() - 1))) << text;
    } else {
        EXPECT_EQ(text, expected);
    }
}

// No log record holds any of the secrets.
inline void expect_no_secret(const logging::LogCapture& capture, const std::vector<std::string>& secrets) {
    // Checks every record against every secret, so one record can fail once for each secret it
    // contains; each failure prints the record's target and message.
    for (const auto& record : capture.records()) {
        for (const auto& secret : secrets) {
            EXPECT_EQ(record.message.find(secret), std::string::npos)
                << "[" << record.target << "] " << record.message;
        }
    }
}

class TavikSdkTest : public testing::GatewaySuite {
protected:
    // Destroys the SDK object before the base suite's teardown runs.
    void TearDown() override {
        sdk_.reset();
        GatewaySuite::TearDown();
    }

    // A zero settle pause and a 500 ms close timeout keep connecting and closing short in tests.
    static TavikSdk::Options quick() {
        TavikSdk::Options options;
        options.connector.settle_pause = std::chrono::nanoseconds::zero();
        options.connector.connection.close_timeout = std::chrono::milliseconds(500);
        return options;
    }

    // Opens a fresh callback channel, keeps its receiving end in callbacks_ and hands the sending
    // end to the SDK. A failed create is recorded as a test failure with the error text, then
    // throws so the test never uses a null sdk_. A second call replaces both sdk_ and callbacks_.
    TavikSdk& make(TavikSdk::Options options = quick()) {
        auto [callback_tx, callback_rx] = channel::unbounded<CallbackMessage>();
        callbacks_ = std::move(callback_rx);
        auto sdk = TavikSdk::create("1.0.4", gateway_->url(), std::move(callback_tx), std::move(options));
        EXPECT_TRUE(sdk) << sdk.error().message();
        sdk_ = sdk ? std::move(*sdk) : nullptr;
        if (!sdk_) throw std::runtime_error("no SDK object");
        return *sdk_;
    }

    // The next event the callback channel delivers, as "code text".
    static std::string next_event(CallbackReceiver& callbacks) {
        // Skips notice messages and Event messages without an event, and keeps reading until an
        // event arrives or a wait times out. For example, a LoggedIn event gives "200 logged in".
        for (;;) {
            auto message = callbacks.recv_timeout(kGuard);
            if (!message) return "<none>";
            if (message->kind == CallbackMessage::Kind::Event && message->event) {
                return message->event->code() + " " + message->event->text();
            }
        }
    }
    std::string next_event() { return next_event(callbacks_); }

    // Reads the gateway's "rest_url" info text.
    static std::string rest_url() { return gateway_->info_text("rest_url"); }

    std::unique_ptr<TavikSdk> sdk_;
    CallbackReceiver callbacks_;
};

}  // namespace sdk_core::tavik::tavik_sdk

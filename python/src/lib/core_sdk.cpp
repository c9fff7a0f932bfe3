#include "lib/core_sdk.hpp"

#include <memory>
#include <utility>

#include "callback/interpreter_gate.hpp"
#include "class_frame/errors.hpp"
#include "logging/setup.hpp"
#include "py_model/account.hpp"
#include "py_model/result.hpp"
#include "tavik/endpoints.hpp"

namespace tavik_oxa::lib {

namespace {

namespace cf = class_frame;
using sdk_core::Error;

constexpr unsigned debug_log_mode = 2;

[[noreturn]] void raise_value_error(const Error& error) { cf::raise(PyExc_ValueError, error.message()); }

// Closes the connection as the interpreter exits, so that no connection thread is busy then.
// Without the SDK lock: a query waiting for its reply in another thread holds it, and the
// closed connection is what ends that wait.
void close_at_exit(TavikSdk& sdk) {
    InterpreterUnlocked unlocked;
    sdk.close_connection();
}

}  // namespace

CoreSdk CoreSDKDecl::constructor::call(std::optional<std::string> url) {
    // A logger installed earlier in the process stays; its records serve this object as well.
    static_cast<void>(sdk_core::logging::setup_logger(debug_log_mode));
    auto [sender, receiver] = sdk_core::channel::unbounded<callback::CallbackMessage>();
    const std::string address = url ? std::move(*url) : std::string(sdk_core::tavik::endpoints::default_gateway_url);
    Interruption interruption("CoreSDK");
    auto created = [&address](callback::CallbackSender callbacks) {
        InterpreterUnlocked unlocked;
        return TavikSdk::create(client_version, address, std::move(callbacks));
    }(sender);
    if (created && interruption.raised()) {
        InterpreterUnlocked unlocked;  // its release closes the connection, which may take a while
        created->reset();
    }
    interruption.raise_if_interrupted();
    if (!created) raise_value_error(created.error());
    TavikSdk& unlocked_sdk = **created;
    auto sdk = std::make_shared<Locked<TavikSdk>>(std::move(*created));
    callback::Delivery delivery(std::move(receiver), std::move(sender));
    // Owned with the locked object: the action runs if anything still holds that at exit.
    callback::at_interpreter_exit(std::shared_ptr<TavikSdk>(sdk, &unlocked_sdk), &close_at_exit);
    return {std::move(sdk), std::move(delivery)};
}

cf::Ref CoreSDKDecl::DmaLogin::call(const Record& self, std::string personal_id, std::string password) {
    auto accounts = self.sdk->call([&](TavikSdk& sdk) { return sdk.dma_login(personal_id, password); }, name);
    if (accounts) {
        // The futures and options symbol maps, each loaded on its own; the login stands whatever
        // they give.
        static_cast<void>(self.sdk->call([](TavikSdk& sdk) { return sdk.load_option_mapping(); }, name));
        static_cast<void>(self.sdk->call([](TavikSdk& sdk) { return sdk.load_future_mapping(); }, name));
    }
    return py_model::result_into_py(std::move(accounts));
}

bool CoreSDKDecl::Logout::call(const Record& self) {
    auto done = self.sdk->call([](TavikSdk& sdk) { return sdk.logout(); }, name);
    if (!done) raise_value_error(done.error());
    return *done;
}

cf::Ref CoreSDKDecl::Login::call(const Record& self, std::string personal_id, std::string password,
                                 std::string cert_path, std::string cert_pass) {
    return py_model::result_into_py(self.sdk->call(
        [&](TavikSdk& sdk) { return sdk.login(personal_id, password, cert_path, cert_pass); }, name));
}

std::string CoreSDKDecl::ExchangeRealtimeToken::call(const Record& self) {
    auto token = self.sdk->call([](TavikSdk& sdk) { return sdk.exchange_realtime_token(); }, name);
    if (!token) raise_value_error(token.error());
    return std::move(*token);
}

cf::Ref CoreSDKDecl::RecoverEventData::call(const Record& self) {
    auto done = self.sdk->call([](TavikSdk& sdk) { return sdk.recover_event_data(); }, name);
    if (!done) raise_value_error(done.error());
    return cf::Ref::borrow(Py_None);
}

}  // namespace tavik_oxa::lib

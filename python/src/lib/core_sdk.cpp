#include "lib/core_sdk.hpp"

#include <utility>
#include <vector>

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
using sdk_core::Result;
using sdk_core::tavik::WsConnector;
using sdk_core::tavik::models::auth::Account;

constexpr unsigned debug_log_mode = 2;

[[noreturn]] void raise_value_error(const Error& error) { cf::raise(PyExc_ValueError, error.message()); }

// The login result: the accounts as a list of Account objects, or the error's text.
cf::Ref login_result(Result<std::vector<Account>> accounts) { return py_model::result_into_py(std::move(accounts)); }

// Closes the connection as the interpreter exits, so that no connection thread is busy then.
void close_at_exit(Locked<TavikSdk>& sdk) {
    sdk.call([](TavikSdk& s) { s.with_connector([](WsConnector& c) { c.disconnect(); }); });
}

}  // namespace

CoreSdk CoreSDKDecl::constructor::call(std::optional<std::string> url) {
    // A logger installed earlier in the process stays; its records serve this object as well.
    static_cast<void>(sdk_core::logging::setup_logger(debug_log_mode));
    auto [sender, receiver] = sdk_core::channel::unbounded<callback::CallbackMessage>();
    const std::string address = url ? std::move(*url) : std::string(sdk_core::tavik::endpoints::default_gateway_url);
    auto created = [&address](callback::CallbackSender callbacks) {
        InterpreterUnlocked unlocked;
        return TavikSdk::create(client_version, address, std::move(callbacks));
    }(sender);
    if (!created) raise_value_error(created.error());
    auto sdk = std::make_shared<Locked<TavikSdk>>(std::move(*created));
    callback::Delivery delivery(std::move(receiver), std::move(sender));
    callback::at_interpreter_exit(sdk, &close_at_exit);
    return {std::move(sdk), std::move(delivery)};
}

cf::Ref CoreSDKDecl::DmaLogin::call(const Record& self, std::string personal_id, std::string password) {
    auto accounts = self.sdk->call([&](TavikSdk& sdk) { return sdk.dma_login(personal_id, password); });
    if (accounts) {
        // The futures and options symbol maps, each loaded under the lock on its own; the login
        // stands whatever they give.
        static_cast<void>(self.sdk->call([](TavikSdk& sdk) { return sdk.load_option_mapping(); }));
        static_cast<void>(self.sdk->call([](TavikSdk& sdk) { return sdk.load_future_mapping(); }));
    }
    return login_result(std::move(accounts));
}

bool CoreSDKDecl::Logout::call(const Record& self) {
    auto done = self.sdk->call([](TavikSdk& sdk) { return sdk.logout(); });
    if (!done) raise_value_error(done.error());
    return *done;
}

cf::Ref CoreSDKDecl::Login::call(const Record& self, std::string personal_id, std::string password,
                                 std::string cert_path, std::string cert_pass) {
    return login_result(self.sdk->call(
        [&](TavikSdk& sdk) { return sdk.login(personal_id, password, cert_path, cert_pass); }));
}

std::string CoreSDKDecl::ExchangeRealtimeToken::call(const Record& self) {
    auto token = self.sdk->call([](TavikSdk& sdk) { return sdk.exchange_realtime_token(); });
    if (!token) raise_value_error(token.error());
    return std::move(*token);
}

cf::Ref CoreSDKDecl::RecoverEventData::call(const Record& self) {
    auto done = self.sdk->call([](TavikSdk& sdk) { return sdk.recover_event_data(); });
    if (!done) raise_value_error(done.error());
    return cf::Ref::borrow(Py_None);
}

}  // namespace tavik_oxa::lib

// CoreSDK: the object a Python program creates. It owns one SDK object (shared with its Stock and
// Accounting objects) and the delivery of its notices and events to the callables set on it.
#pragma once

#include <optional>
#include <string>

#include "callback/delivery.hpp"
#include "class_frame/class.hpp"
#include "lib/accounting.hpp"
#include "lib/locked.hpp"
#include "stock/stock.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"

namespace tavik_oxa::lib {

using sdk_core::tavik::tavik_sdk::TavikSdk;

// What version() returns and what the SDK object tells the gateway.
inline constexpr const char* client_version = "1.0.4";

// Released in reverse order: the delivery stops before the SDK object goes.
struct CoreSdk {
    // The same handle that stock_of and accounting_of copy into each Stock and Accounting, so
    // those objects keep the SDK object alive after the CoreSdk is gone.
    Shared<TavikSdk> sdk;
    // The constructor builds this from both ends of an unbounded channel whose sender also went to
    // TavikSdk::create.
    callback::Delivery delivery;
};

// Read-only attributes: a new object on the same locked SDK object at every read.
inline class_frame::Ref stock_of(const CoreSdk& self) { return stock::StockClass::into_py({self.sdk}); }
// Both getters build the attribute from the handle alone and store nothing on CoreSdk.
inline class_frame::Ref accounting_of(const CoreSdk& self) { return AccountingClass::into_py({self.sdk}); }

struct CoreSDKDecl {
    using Record = CoreSdk;
    static constexpr const char* name = "CoreSDK";
    // Python code may derive its own class from CoreSDK.
    static constexpr bool subclassable = true;
    // A tuple of getters, each bound at compile time to stock_of or accounting_of and named by the
    // attribute that Python reads.
    static constexpr auto fields = std::tuple{
        class_frame::getter<&stock_of>("stock"),
        class_frame::getter<&accounting_of>("accounting"),
    };

    struct constructor {
        static constexpr std::array parameters{"url"};
        // Zero required parameters make url optional; when it is missing, call uses the default
        // gateway URL from the endpoints header.
        static constexpr std::size_t required = 0;
        static Record call(std::optional<std::string> url);
    };

    struct DmaLogin {
        static constexpr const char* name = "dma_login";
        // "pass" is a Python keyword, so callers give the password by position or through a **
        // dictionary; in C++ it arrives as password.
        static constexpr std::array parameters{"personal_id", "pass"};
        // On a successful login, also loads the option and future symbol maps through the same
        // locked object. Their failures are ignored, and the login outcome is returned either way.
        static class_frame::Ref call(const Record& self, std::string personal_id, std::string password);
    };
    struct Logout {
        static constexpr const char* name = "logout";
        // Returns the bool from TavikSdk::logout on success and raises ValueError on failure,
        // instead of returning a result object.
        static bool call(const Record& self);
    };
    struct Login {
        static constexpr const char* name = "login";
        static constexpr std::array parameters{"personal_id", "pass", "cert_path", "cert_pass"};
        static constexpr const char* docstring =
            "Login Tavik Oxa with Your Account\n\nArgs:\npersonal_id( string ) : Your tavik account ID.\n"
            "password ( string ) : Your tavik account password\n"
            "cert_path ( string ) : Your certification path where you store\n"
            "cert_pass ( string ) : Your certification password\n\n"
            "Returns:\nA object  having account information ( if it  have multiple account, it will return "
            "multiple account)\n\nFor example :\n"
            "Result {\n"
            "    is_success: True,\n"
            "    message: None,\n"
            "    data : [\n"
            "        Account{\n"
            "            name : TavikMichael,\n"
            "            account : 28,\n"
            "            branch_no : 6460,\n"
            "            account_type : \u201cstock\u201d\n"
            "        }, Account{\n"
            "            name : TavikMichael,\n"
            "            account : 26,\n"
            "            branch_no : 6460,\n"
            "            account_type : \u201cstock\u201d\n"
            "        }]\n"
            "}";
        // Passes all four strings to TavikSdk::login and hands its outcome, failures included, to
        // result_into_py.
        static class_frame::Ref call(const Record& self, std::string personal_id, std::string password,
                                     std::string cert_path, std::string cert_pass);
    };
    struct ExchangeRealtimeToken {
        static constexpr const char* name = "exchange_realtime_token";
        // Returns the token text, or raises ValueError with the error message.
        static std::string call(const Record& self);
    };
    struct RecoverEventData {
        static constexpr const char* name = "recover_event_data";
        // Returns None when recovery succeeds and raises ValueError otherwise.
        static class_frame::Ref call(const Record& self);
    };

    using methods = class_frame::Methods<DmaLogin, Logout, Login, ExchangeRealtimeToken, RecoverEventData,
                                         callback::SetOnOrder<Record>, callback::SetOnOrderChanged<Record>,
                                         callback::SetOnFilled<Record>, callback::SetOnEvent<Record>>;
};

using CoreSDKClass = class_frame::Class<CoreSDKDecl>;

}  // namespace tavik_oxa::lib

/*
 * Maps each transport event kind to the code and text pair that the event callback receives. Most
 * kinds have fixed strings. Notice passes its payload through as the text, UserDefTooLong embeds
 * the payload in a fixed message, and LogoutAttempt has an empty code.
 */
#include "tavik/transport_event.hpp"

namespace sdk_core::tavik {

std::string TransportEvent::text() const {
    switch (kind_) {
        case Kind::LoggedIn: return "logged in";
        case Kind::LoginFailed: return "login failed";
        case Kind::LogoutAttempt: return "logout attempt";
        case Kind::Connected: return "connected";
        case Kind::Disconnect: return "disconnect";
        case Kind::ManualDisconnect: return "manual disconnect";
        case Kind::PongMissed: return "pong missed";
        case Kind::Error: return "error";
        case Kind::Notice: return payload_;
        case Kind::UserDefTooLong:
            return "[委託單資訊] 自訂欄位長度超過10位元，您的文字[" + payload_ + "]，系統將進行自動截取；請檢視自訂欄位的長度。";
    }
    // Reached only for a value outside the listed kinds, which gives an empty text.
    return {};
}

std::string TransportEvent::code() const {
    switch (kind_) {
        case Kind::LoggedIn: return "200";
        case Kind::LoginFailed: return "303";
        case Kind::LogoutAttempt: return "";
        case Kind::Connected: return "100";
        case Kind::Disconnect: return "300";
        case Kind::ManualDisconnect: return "302";
        case Kind::PongMissed: return "301";
        case Kind::Error: return "500";
        case Kind::Notice: return "201";
        case Kind::UserDefTooLong: return "400";
    }
    // As in text(), a kind outside the enum gives an empty code.
    return {};
}

}  // namespace sdk_core::tavik

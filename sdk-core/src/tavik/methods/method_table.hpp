// The server methods the services call, with their codes. A method joins the table with
// the request record it sends.
#pragma once

#include "tavik/methods/request.hpp"

namespace sdk_core::tavik::methods {

// Exchange of the login for a realtime market-data token; request: AuthEncrypt; awaited.
inline constexpr Method kAth3rdAUTHN{"Ath3rdAUTHN", ""};

}  // namespace sdk_core::tavik::methods

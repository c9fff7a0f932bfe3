// The HTTPS client of the SDK's one outside web call: a JSON POST over libcurl.
//
// Only https is spoken, on the first request and on every redirect; the server's
// certificate and name are always verified against the trust roots of tls.hpp (the PEM
// file named by SSL_CERT_FILE, otherwise the system's trust store). gzip replies are
// accepted. Connecting may take at most `connect_timeout` and the whole exchange at most
// `total_timeout`.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "error.hpp"

namespace sdk_core::transport {

struct HttpsOptions {
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
    std::chrono::milliseconds total_timeout = std::chrono::seconds(30);
};

// Posts `json_body` with content type "application/json" and returns the reply body. A
// transport failure and a reply status of 400 or above are errors (TextSource::Http) whose
// text names the cause; the body sent is never part of an error text.
[[nodiscard]] Result<std::string> post_json(const std::string& url, std::string_view json_body,
                                            const HttpsOptions& options = {});

}  // namespace sdk_core::transport

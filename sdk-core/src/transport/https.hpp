// The HTTPS client of the SDK's one outside web call: a JSON POST over Boost.Beast's HTTP client.
//
// Only https is spoken, and a redirect is never followed; the server's certificate and name
// are always verified against the trust roots of tls.hpp. gzip replies are accepted (zlib undoes
// them). Connecting (with the TLS handshake) may take at most `connect_timeout`, the whole
// exchange at most `total_timeout`, and the reply body (once gzip is undone) at most
// `max_reply_size` bytes. Every wait breaks off in slices when the caller is interrupted.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "error.hpp"

namespace sdk_core::transport {

struct HttpsOptions {
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
    std::chrono::milliseconds total_timeout = std::chrono::seconds(30);
    std::size_t max_reply_size = std::size_t{1} << 20;
};

// Posts `json_body` with content type "application/json" and returns the reply body, read past
// any interim (1xx) replies. A transport failure, a redirect (status 300 to 399), a switch of
// protocols (101), a reply status of 400 or above and a reply over its bound (its body, or its
// framing) are errors (TextSource::Http) whose text names the cause and the status; the body
// sent is never part of an error text.
[[nodiscard]] Result<std::string> post_json(const std::string& url, std::string_view json_body,
                                            const HttpsOptions& options = {});

}  // namespace sdk_core::transport

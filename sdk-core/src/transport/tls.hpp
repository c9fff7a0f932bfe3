// TLS client settings of the gateway connection.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "error.hpp"

namespace sdk_core::transport {

// The PEM file of trust roots that replaces the system's trust store: SSL_CERT_FILE when set
// and not empty. The gateway connection and the HTTPS client both follow it.
[[nodiscard]] std::optional<std::string> trust_bundle_override();

// A client context: TLS 1.2 or 1.3, the server's certificate always verified against the
// trust roots: the PEM file named by SSL_CERT_FILE when that is set, otherwise the
// system's trust store.
[[nodiscard]] Result<std::shared_ptr<boost::asio::ssl::context>> make_client_tls_context();

// Asks the handshake of this connection to check the certificate against `host` (a DNS
// name or an IP address) and, for a DNS name, to send it as the server name.
[[nodiscard]] Result<void> expect_server_identity(SSL* ssl, const std::string& host, bool host_is_ip);

}  // namespace sdk_core::transport

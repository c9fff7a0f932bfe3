// TLS client settings of the gateway connection.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

#include "error.hpp"

namespace sdk_core::transport {

// The CA bundles of the common Linux layouts, in the order they are looked for.
inline constexpr std::array<std::string_view, 6> kTrustBundles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL, CentOS
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",
    "/etc/ssl/cert.pem",  // Alpine
};
// The folder of certificates under their hash names, when SSL_CERT_DIR names none.
inline constexpr std::string_view kTrustFolder = "/etc/ssl/certs";

// Where the trust roots are: a PEM file, or else a hashed folder.
struct TrustRoots {
    std::string file;
    std::string folder;
    friend bool operator==(const TrustRoots&, const TrustRoots&) = default;
};

// The trust roots of every TLS client here (the gateway connection and the HTTPS call): the PEM
// file named by SSL_CERT_FILE when that is set; otherwise the first of kTrustBundles that is a
// file; otherwise the folder named by SSL_CERT_DIR, or kTrustFolder, when it holds hashed
// certificates. `root` goes before each built-in location (a test lays out a system there).
// When none is found, the error lists the locations tried and names SSL_CERT_FILE.
[[nodiscard]] Result<TrustRoots> find_trust_roots(std::string_view root = "");

// A client context: TLS 1.2 or 1.3, the server's certificate always verified against the
// trust roots of find_trust_roots().
[[nodiscard]] Result<std::shared_ptr<boost::asio::ssl::context>> make_client_tls_context();

// Asks the handshake of this connection to check the certificate against `host` (a DNS
// name or an IP address) and, for a DNS name, to send it as the server name.
[[nodiscard]] Result<void> expect_server_identity(SSL* ssl, const std::string& host, bool host_is_ip);

}  // namespace sdk_core::transport

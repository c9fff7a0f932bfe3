/*
 * Sets up client TLS over OpenSSL through Boost.Asio. find_trust_roots picks the trust roots from
 * the environment or from well-known places under a root. make_client_tls_context builds a context
 * limited to TLS 1.2 through 1.3 that verifies the peer against those roots.
 * expect_server_identity then sets, per connection, the name or address the certificate must
 * match. Failures come back as Error values that carry OpenSSL's oldest queued message.
 */
#include "transport/tls.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace sdk_core::transport {
namespace {

std::string openssl_error(std::string what) {
    // Only the oldest queued error is reported; the rest of the queue is cleared so a stale error
    // does not leak into the next failure's message.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return what + ": " + text;
}

Error tls_error(std::string what) { return Error::text(openssl_error(std::move(what)), TextSource::Io); }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to an empty string both read as empty, and so both count as
    // not set.
    return value == nullptr ? std::string() : std::string(value);
}

// A folder that OpenSSL can look certificates up in: it holds at least one named by its hash
// ("5ed36f99.0").
bool is_hashed_folder(const std::string& path) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto dot = name.find('.');
        // The name must be exactly eight hex digits, a dot, and one or more decimal digits:
        // 'abcdef01.0' passes, while 'abcdef01.0.pem' and 'abcdef01.' do not. A listing error ends
        // the search as not found.
        if (dot == 8 && dot + 1 < name.size() &&
            std::ranges::all_of(name.substr(0, 8), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
            std::ranges::all_of(name.substr(9), [](char c) { return c >= '0' && c <= '9'; })) {
            return true;
        }
    }
    return false;
}

}  // namespace

Result<TrustRoots> find_trust_roots(std::string_view root) {
    // SSL_CERT_FILE wins unchecked: a path that does not exist fails only later, when
    // make_client_tls_context loads it.
    if (auto file = environment("SSL_CERT_FILE"); !file.empty()) return TrustRoots{std::move(file), {}};
    std::string tried;
    // Bundles are tried in kTrustBundles order and the first regular file wins; root is prepended
    // as a plain string, and each path tried is collected for the error message.
    for (const auto location : kTrustBundles) {
        std::string path = std::string(root) + std::string(location);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return TrustRoots{std::move(path), {}};
        tried += path + ", ";
    }
    std::string folder = environment("SSL_CERT_DIR");
    if (folder.empty()) folder = std::string(root) + std::string(kTrustFolder);
    // Only a folder with at least one hashed name is accepted; an empty or unreadable folder falls
    // through to the error.
    if (is_hashed_folder(folder)) return TrustRoots{{}, std::move(folder)};
    return std::unexpected(Error::text("no trust roots found: SSL_CERT_FILE is not set, none of " + tried +
                                           "is a file, and " + folder +
                                           " holds no hashed certificates; set SSL_CERT_FILE to a PEM file of "
                                           "trust roots",
                                       TextSource::Io));
}

Result<std::shared_ptr<boost::asio::ssl::context>> make_client_tls_context() {
    std::shared_ptr<boost::asio::ssl::context> ctx;
    try {
        // The context constructor reports failure by throwing; the exception becomes an Error
        // here.
        ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    } catch (const std::exception& e) {
        return std::unexpected(Error::text(e.what(), TextSource::Io));
    }
    SSL_CTX* native = ctx->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
        return std::unexpected(tls_error("cannot set the TLS versions"));
    }
    // With no callback, any chain that fails verification ends the handshake with an error.
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);

    const auto roots = find_trust_roots();
    if (!roots) return std::unexpected(roots.error());
    const std::string& from = roots->file.empty() ? roots->folder : roots->file;
    // find_trust_roots sets either a file or a folder, never both, so the other is passed as
    // nullptr.
    if (SSL_CTX_load_verify_locations(native, roots->file.empty() ? nullptr : roots->file.c_str(),
                                      roots->folder.empty() ? nullptr : roots->folder.c_str()) != 1) {
        return std::unexpected(tls_error("cannot load the trust roots of " + from));
    }
    return ctx;
}

Result<void> expect_server_identity(SSL* ssl, const std::string& host, bool host_is_ip) {
    if (host_is_ip) {
        // For an address the certificate must carry a matching IP; no server name is sent, since
        // SNI carries names only.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
            return std::unexpected(tls_error("cannot check the server address " + host));
        }
        return {};
    }
    // A wildcard must fill a whole label: '*.example.com' may match, but 'w*.example.com' may not.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // set1_host sets the name the certificate is checked against, and the control call sends the
    // same name as SNI; both must run before the handshake.
    if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) != 1) {
        return std::unexpected(tls_error("cannot check the server name " + host));
    }
    return {};
}

}  // namespace sdk_core::transport

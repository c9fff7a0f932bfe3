#include "transport/tls.hpp"

#include <cstdlib>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace sdk_core::transport {
namespace {

std::string openssl_error(std::string what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return what + ": " + text;
}

Error tls_error(std::string what) { return Error::text(openssl_error(std::move(what)), TextSource::Io); }

// The system's own store: OpenSSL's built-in CA file and folder, without the environment
// overrides (SSL_CERT_FILE is handled by the caller).
void load_system_trust_store(X509_STORE* store) {
    // Either may be missing on a system; what exists is used.
    if (X509_STORE_load_file(store, X509_get_default_cert_file()) != 1) ERR_clear_error();
    if (X509_STORE_load_path(store, X509_get_default_cert_dir()) != 1) ERR_clear_error();
}

}  // namespace

std::optional<std::string> trust_bundle_override() {
    const char* bundle = std::getenv("SSL_CERT_FILE");
    if (bundle == nullptr || *bundle == '\0') return std::nullopt;
    return std::string(bundle);
}

Result<std::shared_ptr<boost::asio::ssl::context>> make_client_tls_context() {
    std::shared_ptr<boost::asio::ssl::context> ctx;
    try {
        ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    } catch (const std::exception& e) {
        return std::unexpected(Error::text(e.what(), TextSource::Io));
    }
    SSL_CTX* native = ctx->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
        return std::unexpected(tls_error("cannot set the TLS versions"));
    }
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);

    if (const auto bundle = trust_bundle_override()) {
        if (SSL_CTX_load_verify_locations(native, bundle->c_str(), nullptr) != 1) {
            return std::unexpected(tls_error("cannot load the trust roots of " + *bundle));
        }
    } else {
        load_system_trust_store(SSL_CTX_get_cert_store(native));
    }
    return ctx;
}

Result<void> expect_server_identity(SSL* ssl, const std::string& host, bool host_is_ip) {
    if (host_is_ip) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
            return std::unexpected(tls_error("cannot check the server address " + host));
        }
        return {};
    }
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) != 1) {
        return std::unexpected(tls_error("cannot check the server name " + host));
    }
    return {};
}

}  // namespace sdk_core::transport

/*
 * Checks how find_trust_roots picks a CA bundle file or a hashed-name certificate folder. Each
 * case builds a fake filesystem under its own temporary root and sets or clears SSL_CERT_FILE and
 * SSL_CERT_DIR. It passes that root to find_trust_roots and compares the result with the case's
 * expected paths. When nothing is found, the error text must name every place that was searched.
 */
#include "transport/tls.hpp"

#include <stdlib.h>  // setenv, unsetenv

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "cert/test_fixtures.hpp"

namespace sdk_core::transport {
namespace {

namespace fs = std::filesystem;

// Each system's layout laid out under a folder of its own; the environment as the case says.
TEST(TrustRoots, FoundInTheirOrderOnEachLayout) {
    // One layout: the files to create, the two environment values, and the TrustRoots expected
    // back, where an empty string means no file or no folder.
    struct Case {
        const char* name;
        std::vector<std::string> files;  // made under the case's root
        const char* cert_file;           // SSL_CERT_FILE, or unset
        const char* cert_dir;            // SSL_CERT_DIR (under the root), or unset
        // Paths here are relative to the root, except for the file when SSL_CERT_FILE is set,
        // which is compared as given.
        TrustRoots expected;             // under the root, but for SSL_CERT_FILE's
    };
    const std::vector<Case> cases = {
        {"Debian", {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/5ed36f99.0"}, nullptr, nullptr,
         {"/etc/ssl/certs/ca-certificates.crt", ""}},
        {"Fedora", {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}, nullptr,
         nullptr, {"/etc/pki/tls/certs/ca-bundle.crt", ""}},
        {"RHEL", {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/cert.pem"}, nullptr, nullptr,
         {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ""}},
        {"openSUSE", {"/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}, nullptr, nullptr, {"/etc/ssl/ca-bundle.pem", ""}},
        {"cacert.pem", {"/etc/pki/tls/cacert.pem", "/etc/ssl/cert.pem"}, nullptr, nullptr, {"/etc/pki/tls/cacert.pem", ""}},
        {"Alpine", {"/etc/ssl/cert.pem", "/etc/ssl/certs/5ed36f99.0"}, nullptr, nullptr, {"/etc/ssl/cert.pem", ""}},
        {"hashed folder only", {"/etc/ssl/certs/5ed36f99.0"}, nullptr, nullptr, {"", "/etc/ssl/certs"}},
        {"SSL_CERT_DIR", {"/opt/roots/0a1b2c3d.1", "/etc/ssl/certs/5ed36f99.0"}, nullptr, "/opt/roots",
         {"", "/opt/roots"}},
        {"SSL_CERT_FILE wins", {"/etc/ssl/certs/ca-certificates.crt"}, "/home/me/roots.pem", "/etc/ssl/certs",
         {"/home/me/roots.pem", ""}},
    };
    // The cases run in list order, and each one sets or clears both variables, so none inherits
    // the previous case's environment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TempDir per case keeps one case's files from satisfying a later case's search.
        const cert::fixtures::TempDir dir;
        const std::string root = dir.path().string();
        for (const auto& file : c.files) {
            fs::create_directories(fs::path(root + file).parent_path());
            // Only the file's existence matters, so a token line is written.
            std::ofstream(root + file) << "roots\n";
        }
        // The SSL_CERT_FILE path is never created, so the last case expects the variable to win
        // even though the named file does not exist.
        if (c.cert_file != nullptr) ::setenv("SSL_CERT_FILE", c.cert_file, 1);
        else ::unsetenv("SSL_CERT_FILE");
        // SSL_CERT_DIR is placed under the root, so a folder there is found.
        if (c.cert_dir != nullptr) ::setenv("SSL_CERT_DIR", (root + c.cert_dir).c_str(), 1);
        else ::unsetenv("SSL_CERT_DIR");

        const auto found = find_trust_roots(root);
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
        ASSERT_TRUE(found) << found.error().message();
        const auto under_root = [&](const std::string& path) {
            // The expression groups as (empty or cert_file set) ? path : root + path. For example,
            // with root "/tmp/x", "/etc/ssl/cert.pem" becomes "/tmp/x/etc/ssl/cert.pem" and ""
            // stays "".
            return path.empty() || c.cert_file != nullptr ? path : root + path;
        };
        EXPECT_EQ(*found, (TrustRoots{under_root(c.expected.file), under_root(c.expected.folder)}));
    }
}

// A search that finds nothing must name SSL_CERT_FILE, every bundle location and the folder, each
// under the root.
TEST(TrustRoots, NoneFoundNamesEveryLocationAndSslCertFile) {
    const cert::fixtures::TempDir dir;
    const std::string root = dir.path().string();
    // A certificate folder without hashed names is no trust store.
    fs::create_directories(root + "/etc/ssl/certs");
    // A file with a plain name such as README does not count as a hashed certificate.
    std::ofstream(root + "/etc/ssl/certs/README") << "nothing\n";
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");

    const auto found = find_trust_roots(root);
    ASSERT_FALSE(found);
    const std::string text = found.error().message();
    EXPECT_NE(text.find("SSL_CERT_FILE"), std::string::npos) << text;
    // Every entry of kTrustBundles must appear in the message, prefixed with the root.
    for (const auto location : kTrustBundles) EXPECT_NE(text.find(root + std::string(location)), std::string::npos) << text;
    EXPECT_NE(text.find(root + std::string(kTrustFolder)), std::string::npos) << text;
}

}  // namespace
}  // namespace sdk_core::transport

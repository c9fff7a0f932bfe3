// The customer's certificate bundle: the RSA private key and X.509 certificate read from a
// PKCS#12 file, which signs the login and every order. Immutable once loaded, so any number
// of threads may use one bundle at once; it is shared by handle between the SDK object and
// the connector's signer. The key lives only inside the bundle and is never written anywhere.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cert/instant.hpp"
#include "error.hpp"

namespace sdk_core::cert {

class CertBundle {
public:
    // Reads the PKCS#12 file at `path` (relative paths against the working directory) with
    // its password. Only a regular file of up to 1 MiB is read, with a bounded amount of key
    // derivation. Every failure is a CertError; the path and password are not kept.
    static Result<std::shared_ptr<const CertBundle>> load(std::string_view path, std::string_view password);

    ~CertBundle();
    CertBundle(const CertBundle&) = delete;
    CertBundle& operator=(const CertBundle&) = delete;

    // The certificate's subject in its string form (RDNs last first, as RFC 4514 writes them).
    [[nodiscard]] const std::string& subject_text() const noexcept { return subject_text_; }
    // Whether "CN=" + personal_id occurs in the subject text (case-sensitive).
    [[nodiscard]] bool subject_contains(std::string_view personal_id) const;
    // The certificate's serial number in decimal, whatever its length.
    [[nodiscard]] const std::string& serial_decimal() const noexcept { return serial_decimal_; }
    // The end of the certificate's validity period.
    [[nodiscard]] Instant not_after() const noexcept { return not_after_; }
    // The Base64 RSASSA-PKCS1-v1_5 SHA-1 signature of the text's octets, as long as the
    // modulus. Deterministic. Fails (CertError PrivateKeyGenerateError) when the key is too
    // short for the digest or the signature does not verify.
    [[nodiscard]] Result<std::string> sign(std::string_view text) const;

private:
    class SigningKey;
    CertBundle(std::unique_ptr<SigningKey> key, std::string subject_text, std::string serial_decimal,
               Instant not_after);

    std::unique_ptr<SigningKey> key_;
    std::string subject_text_;
    std::string serial_decimal_;
    Instant not_after_;
};

}  // namespace sdk_core::cert

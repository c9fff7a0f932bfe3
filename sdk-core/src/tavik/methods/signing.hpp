// The signature of an order request: the certificate's serial number, the keys of the body
// and an RSA signature over their values.
#pragma once

#include <string>

#include "cert/cert_bundle.hpp"
#include "error.hpp"
#include "json/json.hpp"

namespace sdk_core::tavik::methods {

// The keys of the body in ascending byte order joined by "," (`_sigf`), and their values in
// the same order joined by ",": a string's content as it is, any other value as compact JSON.
struct SignedText {
    std::string keys;
    std::string values;
};
[[nodiscard]] SignedText signed_text(const json::Value& params);

// Adds `_sigs` (serial number in decimal), `_sigf` (the signed keys) and `_sign` (Base64
// RSA SHA-1 signature of the signed values) to the body, replacing members of those names.
// Fails with the certificate error, leaving the body unchanged, when the serial number or
// the signature cannot be had.
[[nodiscard]] Result<void> sign_params(const cert::CertBundle& signer, json::Value& params);

}  // namespace sdk_core::tavik::methods

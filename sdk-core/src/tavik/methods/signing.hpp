// The signature of an order request: the certificate's serial number, the keys of the body
// and an RSA signature over their values.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/document.hpp"

namespace sdk_core::tavik::methods {

// The keys of the body in ascending byte order joined by "," (`_sigf`), and their values in
// the same order joined by ",": a string's content as it is, any other value as compact JSON.
struct SignedText {
    std::string keys;
    std::string values;
};
[[nodiscard]] SignedText signed_text(json::Node body);

// The body read for signing: a parameter object's text; anything else is refused.
[[nodiscard]] Result<json::Document> read_body(std::string_view params);

// The body's text with `_sigs`, `_sigf` and `_sign` set to the given texts, replacing members of
// those names.
[[nodiscard]] std::string with_signature(json::Node body, std::string_view serial, std::string_view keys,
                                         std::string_view signature);

// What signs: the certificate bundle (and, in tests, a stand-in).
template <class S>
concept Signer = requires(const S& s, std::string_view text) {
    { s.serial_decimal() } -> std::convertible_to<std::string>;
    { s.sign(text) } -> std::same_as<Result<std::string>>;
};

// Adds `_sigs` (serial number in decimal), `_sigf` (the signed keys) and `_sign` (Base64
// RSA SHA-1 signature of the signed values) to the body's text, replacing members of those
// names. Fails with the certificate error, leaving the body unchanged, when the serial number
// or the signature cannot be had.
template <Signer S>
[[nodiscard]] Result<void> sign_params(const S& signer, std::string& params) {
    std::string serial = signer.serial_decimal();
    if (serial.empty()) return std::unexpected(types::CertError{types::CertError::Kind::CertFileReadError});
    auto body = read_body(params);
    if (!body) return std::unexpected(std::move(body.error()));
    SignedText text = signed_text(*body);
    auto signature = signer.sign(text.values);
    if (!signature) return std::unexpected(std::move(signature.error()));
    params = with_signature(*body, serial, text.keys, *signature);
    return {};
}

}  // namespace sdk_core::tavik::methods

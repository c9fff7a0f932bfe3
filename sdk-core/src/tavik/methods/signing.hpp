// The signature of an order request: the certificate's serial number, the keys of the body
// and an RSA signature over their values.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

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

// What signs: the certificate bundle (and, in tests, a stand-in).
template <class S>
concept Signer = requires(const S& s, std::string_view text) {
    { s.serial_decimal() } -> std::convertible_to<std::string>;
    { s.sign(text) } -> std::same_as<Result<std::string>>;
};

// Adds `_sigs` (serial number in decimal), `_sigf` (the signed keys) and `_sign` (Base64
// RSA SHA-1 signature of the signed values) to the body, replacing members of those names.
// Fails with the certificate error, leaving the body unchanged, when the serial number or
// the signature cannot be had.
template <Signer S>
[[nodiscard]] Result<void> sign_params(const S& signer, json::Value& params) {
    std::string serial = signer.serial_decimal();
    if (serial.empty()) return std::unexpected(types::CertError{types::CertError::Kind::CertFileReadError});
    SignedText text = signed_text(params);
    auto signature = signer.sign(text.values);
    if (!signature) return std::unexpected(std::move(signature.error()));
    auto& members = params.get_ref<json::Value::object_t&>();
    members.insert_or_assign("_sigs", std::move(serial));
    members.insert_or_assign("_sigf", std::move(text.keys));
    members.insert_or_assign("_sign", std::move(*signature));
    return {};
}

}  // namespace sdk_core::tavik::methods

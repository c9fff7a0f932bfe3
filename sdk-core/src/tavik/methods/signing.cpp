#include "tavik/methods/signing.hpp"

namespace sdk_core::tavik::methods {

SignedText signed_text(const json::Value& params) {
    SignedText out;
    bool first = true;
    for (const auto& [key, value] : params.get_ref<const json::Value::object_t&>()) {
        if (!first) {
            out.keys.push_back(',');
            out.values.push_back(',');
        }
        first = false;
        out.keys.append(key);
        if (value.is_string()) {
            out.values.append(value.get_ref<const std::string&>());
        } else {
            out.values.append(json::write(value));
        }
    }
    return out;
}

Result<void> sign_params(const cert::CertBundle& signer, json::Value& params) {
    const std::string& serial = signer.serial_decimal();
    if (serial.empty()) return std::unexpected(types::CertError{types::CertError::Kind::CertFileReadError});
    SignedText text = signed_text(params);
    auto signature = signer.sign(text.values);
    if (!signature) return std::unexpected(std::move(signature.error()));
    auto& members = params.get_ref<json::Value::object_t&>();
    members.insert_or_assign("_sigs", serial);
    members.insert_or_assign("_sigf", std::move(text.keys));
    members.insert_or_assign("_sign", std::move(*signature));
    return {};
}

}  // namespace sdk_core::tavik::methods

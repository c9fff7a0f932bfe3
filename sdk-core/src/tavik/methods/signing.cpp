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

}  // namespace sdk_core::tavik::methods

#include "json/json.hpp"

#include <memory>

namespace sdk_core::json {

void write_to(std::string& out, const Value& value) {
    using Adapter = nlohmann::detail::output_string_adapter<char, std::string>;
    using Serializer = nlohmann::detail::serializer<Value>;
    Adapter adapter(out);
    // The writer wants a shared handle to its output; this one owns nothing (no allocation):
    // the adapter lives on this stack frame for the whole write.
    const nlohmann::detail::output_adapter_t<char> handle(std::shared_ptr<void>(), &adapter);
    Serializer(handle, ' ', Value::error_handler_t::replace).dump(value, false, false, 0);
}

std::string write(const Value& value) {
    std::string out;
    write_to(out, value);
    return out;
}

}  // namespace sdk_core::json

#include "json/json.hpp"

namespace sdk_core::json {

std::string write(const Value& value) {
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

}  // namespace sdk_core::json

#include "tavik/methods/request.hpp"

namespace sdk_core::tavik::methods {

std::string build_request_header(const RequestEnvelope& envelope) {
    json::Value header = json::Value::object();
    if (!envelope.intf.empty()) header["_intf"] = std::string(envelope.intf);
    header["_oprn"] = std::string(envelope.oprn);
    header["_requestID"] = envelope.request_id;
    return json::write(header);
}

}  // namespace sdk_core::tavik::methods

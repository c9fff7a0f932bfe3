#include "tavik/methods/request.hpp"

#include <algorithm>

namespace sdk_core::tavik::methods {
namespace {

// `"key":"value"` as the JSON writer writes it; the codes and ids are plain ASCII, which
// need no escape, and anything else goes through the writer itself.
void append_member(std::string& out, std::string_view key, std::string_view value) {
    out += '"';
    out += key;
    out += "\":";
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += value;
        out += '"';
    } else {
        out += json::write(json::Value(std::string(value)));
    }
}

}  // namespace

// Written directly rather than through a tree: keys in the writer's (ascending) order.
std::string build_request_header(const RequestEnvelope& envelope) {
    std::string header;
    header.reserve(32 + envelope.intf.size() + envelope.oprn.size() + envelope.request_id.size());
    header += '{';
    if (!envelope.intf.empty()) {
        append_member(header, "_intf", envelope.intf);
        header += ',';
    }
    append_member(header, "_oprn", envelope.oprn);
    header += ',';
    append_member(header, "_requestID", envelope.request_id);
    header += '}';
    return header;
}

}  // namespace sdk_core::tavik::methods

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
        json::write_to(out, json::Value(std::string(value)));
    }
}

// Written directly rather than through a tree: keys in the writer's (ascending) order.
void append_request_header(std::string& out, const RequestEnvelope& envelope) {
    out += '{';
    if (!envelope.intf.empty()) {
        append_member(out, "_intf", envelope.intf);
        out += ',';
    }
    append_member(out, "_oprn", envelope.oprn);
    out += ',';
    append_member(out, "_requestID", envelope.request_id);
    out += '}';
}

}  // namespace

std::string build_request_header(const RequestEnvelope& envelope) {
    std::string header;
    header.reserve(32 + envelope.intf.size() + envelope.oprn.size() + envelope.request_id.size());
    append_request_header(header, envelope);
    return header;
}

RequestFrame build_request_frame(const RequestEnvelope& envelope) {
    RequestFrame frame;
    // The header's own texts, its keys and punctuation, and the parameters.
    frame.text.reserve(64 + envelope.intf.size() + envelope.oprn.size() + envelope.request_id.size() +
                       envelope.params.size());
    append_request_header(frame.text, envelope);
    frame.header_size = frame.text.size();
    frame.text += envelope.params;
    return frame;
}

}  // namespace sdk_core::tavik::methods

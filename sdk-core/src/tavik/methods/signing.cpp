/*
 * Builds the signed form of an order body: it refuses bodies that are not JSON objects, joins the
 * body's keys and values into the comma-separated texts that get signed, and writes the body back
 * out with the three signature members added after its own members.
 */
#include "tavik/methods/signing.hpp"

namespace sdk_core::tavik::methods {

SignedText signed_text(json::Node body) {
    SignedText out;
    bool first = true;
    // Keys and values are both joined in the order each_entry visits them, so the nth value always
    // belongs to the nth key in the `_sigf` list.
    body.each_entry([&](std::string_view key, json::Node value) {
        if (!first) {
            out.keys.push_back(',');
            out.values.push_back(',');
        }
        first = false;
        out.keys.append(key);
        // A string adds its content without quotes; any other value adds compact JSON. For
        // example, {"a":"x","b":5} visited in that order gives keys "a,b" and values "x,5".
        if (value.is_string()) {
            out.values.append(value.text());
        } else {
            json::write_to(out.values, value);
        }
        return true;
    });
    return out;
}

Result<json::Document> read_body(std::string_view params) {
    auto body = json::Document::parse(params);
    // A parse failure is passed through as its own error; only a body that parsed but is not an
    // object gets this message.
    if (body && !body->root().is_object()) return std::unexpected(Error::text("the request body is no JSON object"));
    return body;
}

std::string with_signature(json::Node body, std::string_view serial, std::string_view keys,
                           std::string_view signature) {
    json::ObjectWriter writer;
    std::string value;
    body.each_entry([&](std::string_view key, json::Node member) {
        // The one buffer is reused for every member, so clearing it keeps one member's JSON from
        // being written in front of the next.
        value.clear();
        json::write_to(value, member);
        writer.raw(key, value);
        return true;
    });
    writer.string("_sigs", serial);
    writer.string("_sigf", keys);
    writer.string("_sign", signature);
    return writer.text();
}

}  // namespace sdk_core::tavik::methods

/*
 * Turns one gateway text into an IncomingMessage; the text is a header JSON value followed by a
 * body. IncomingMessage::parse drops a leading UTF-8 byte order mark. It then tries
 * read_plain_reply_header, a hand scanner built on PlainScan that accepts only the common reply
 * header shape, and reads the body from where that header ends. Any other header is parsed as a
 * full JSON prefix, and read_headers sorts it into a reply, a push or a plain header. Notices are
 * split further by the last segment of their subject and by the body's `domn`. find_request_id and
 * reply_header_error give callers something to report about texts that parse rejects or can only
 * read as kind Other.
 */
#include "tavik/types/incoming_message.hpp"

#include <cstring>
#include <limits>
#include <utility>
#include <variant>

#include "json/document.hpp"
#include "tavik/models/reading.hpp"
#include "tavik/models/record.hpp"
#include "tavik/types/headers.hpp"

namespace sdk_core::tavik::types {

namespace {

using Kind = IncomingMessage::Kind;

// The notice's domain: its body's integer `domn`, or 1 (stock) when there is none.
std::int64_t domain(json::Node body) {
    // A missing member gives the stock default. Members of any other kind (text, double, null)
    // also reach the final return 1, so {"domn":"2"} and {"domn":2.0} both count as stock.
    const auto it = body.find("domn");
    if (!it) return 1;
    if (it->kind() == json::Node::Kind::Signed) return it->signed_value();
    if (it->kind() == json::Node::Kind::Unsigned) {
        const auto n = it->unsigned_value();
        // An unsigned value is kept only if it fits int64; 9223372036854775808 is one past the
        // maximum and falls through to 1.
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(n);
        }
    }
    return 1;
}

// Only the topic after the last dot of `t` decides the kind, plus whether the domain is 1 for
// order and fill topics. Matching is exact and case-sensitive, so "p.xbftxord" and "p.XBFTXORDX"
// both end as Notify.
Result<IncomingMessage> classify_notice(const NotifyHeader& header, json::Document body) {
    const auto dot = header.t.rfind('.');
    // A subject with no dot is an error. "p.XBFTXORD." and "." do have a dot, but their empty
    // topic matches nothing and gives Notify.
    if (dot == std::string::npos) return std::unexpected(Error::text("the notice subject holds no topic"));
    const std::string_view topic = std::string_view(header.t).substr(dot + 1);
    // Any domain other than 1, including negatives such as -5, selects the FutOpt kinds.
    const bool stock = domain(body) == 1;

    if (topic == "XBFTXORD") {
        const auto it = body.root().find("_oxtp");
        if (!it) return std::unexpected(Error::text("the order notice has no `_oxtp`"));
        // read_i64 rejects text, fractions and out-of-range numbers, so "0", 10.0 or
        // 9223372036854775808 make the whole message fail rather than count as a change.
        const auto oxtp = models::read_i64(*it);
        if (!oxtp) return std::unexpected(oxtp.error());
        // Only codes 0, 10 and 90 are a new order; any other code, such as 15 or -1, is a change.
        // With domn 2, code 90 gives FutOptOrder and 30 gives FutOptOrderChanged.
        const bool new_order = *oxtp == 0 || *oxtp == 10 || *oxtp == 90;
        const Kind kind = new_order ? (stock ? Kind::Order : Kind::FutOptOrder)
                                    : (stock ? Kind::OrderChanged : Kind::FutOptOrderChanged);
        return IncomingMessage{kind, {}, std::move(body), std::nullopt};
    }
    if (topic == "XBFTXFIL") {
        return IncomingMessage{stock ? Kind::Filled : Kind::FutOptFilled, {}, std::move(body), std::nullopt};
    }
    if (topic == "NGCCALND") {
        // The calendar body must deserialize completely, so a missing `mark` or a partial `c15`
        // fails the message. The record takes the body's place, and the message holds an empty
        // Document.
        auto calendar = models::deserialize<Calendar>(body);
        if (!calendar) return std::unexpected(calendar.error());
        return IncomingMessage{Kind::Calendar, {}, json::Document(), std::move(*calendar)};
    }
    return IncomingMessage{Kind::Notify, {}, std::move(body), std::nullopt};
}

// Merges several lambdas into one visitor, so std::visit over the header variant picks a handler
// per alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The little of JSON that a plain reply header is made of; every step says whether it read
// what it expects.
class PlainScan {
public:
    // Holds only a view, so the scanned text must outlive the scanner; the position starts at 0
    // and only moves forward.
    explicit PlainScan(std::string_view text) : s_(text) {}

    [[nodiscard]] std::size_t position() const noexcept { return pos_; }

    // Whitespace is skipped even when the match fails, so a failed take still moves the position.
    bool take(char c) noexcept {
        skip_whitespace();
        if (pos_ >= s_.size() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // A string of printable ASCII without escapes.
    std::optional<std::string_view> text() noexcept {
        if (!take('"')) return std::nullopt;
        const std::size_t start = pos_;
        for (; pos_ < s_.size(); ++pos_) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            // The position moves past the closing quote, and the returned view excludes both
            // quotes; "" gives an empty view into the scanned text.
            if (c == '"') return s_.substr(start, pos_++ - start);
            if (c < 0x20 || c >= 0x7F || c == '\\') return std::nullopt;
        }
        return std::nullopt;
    }

    bool text_or_null() noexcept {
        skip_whitespace();
        // Only the four letters are compared, so "nul" falls to text(), which fails on the missing
        // quote.
        if (s_.substr(pos_, 4) == "null") {
            pos_ += 4;
            return true;
        }
        return text().has_value();
    }

    // An integer of 1 to 18 digits (so within every integer range) with no leading zero and no
    // fraction or exponent; "-0" reads as a double, so it is none.
    bool integer() noexcept {
        skip_whitespace();
        const bool negative = pos_ < s_.size() && s_[pos_] == '-';
        if (negative) ++pos_;
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        const std::size_t digits = pos_ - start;
        // Worked cases: "-0" and "01" fail on the leading zero, and "-" alone has no digits. A
        // 19-digit number is too long, while 18 nines stays below the int64 maximum.
        if (digits == 0 || digits > 18 || (s_[start] == '0' && (digits > 1 || negative))) return false;
        // A fraction or exponent right after the digits, as in 0.0 or 1e2, is refused. Any other
        // following byte is left for the caller's next take.
        return pos_ == s_.size() || (s_[pos_] != '.' && s_[pos_] != 'e' && s_[pos_] != 'E');
    }

    // The digits of a whole number: no sign, fraction or exponent.
    std::optional<std::string_view> digits() noexcept {
        skip_whitespace();
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        // Unlike integer, no sign is read, so -3 gives none; leading zeros and any length pass.
        if (pos_ == start) return std::nullopt;
        // A number such as 3.5 yields none rather than its integer part.
        if (pos_ < s_.size() && std::string_view(".eE").find(s_[pos_]) != std::string_view::npos) return std::nullopt;
        return s_.substr(start, pos_ - start);
    }

private:
    void skip_whitespace() noexcept {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// A text past its UTF-8 byte order mark, if it starts with one. The mark says nothing in UTF-8 and
// no JSON value starts with it, so it is passed over as a JSON reader may (RFC 8259, section 8.1).
std::string_view past_byte_order_mark(std::string_view text) noexcept {
    // Only one mark at the very start is dropped. A second mark, or a mark after whitespace, stays
    // and the reading fails.
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return text.starts_with(mark) ? text.substr(mark.size()) : text;
}

// The members of a plain reply header, as bits.
constexpr unsigned RequestId = 1, Z = 2, Code = 4, Oprn = 8, Mesg = 16, Time = 32;

// Which member of a plain reply header `key` names, or 0; told apart by length first, then
// compared whole.
unsigned header_member(std::string_view key) noexcept {
    // Compares exactly five bytes, so it is used only in the size-5 case. For example "_code"
    // gives Code (4), while "_cod" has another length and gives 0.
    const auto is = [&](const char* name) { return std::memcmp(key.data(), name, 5) == 0; };
    switch (key.size()) {
        case 1: return key[0] == 'Z' ? Z : 0;
        case 5:
            if (is("_code")) return Code;
            if (is("_oprn")) return Oprn;
            if (is("_mesg")) return Mesg;
            if (is("_time")) return Time;
            return 0;
        case 10: return std::memcmp(key.data(), "_requestID", 10) == 0 ? RequestId : 0;
        default: return 0;
    }
}

}  // namespace

// The returned request_id is a view into `text`. The byte order mark is not handled here; parse
// strips it first.
std::optional<PlainReplyHeader> read_plain_reply_header(std::string_view text) noexcept {
    PlainScan scan(text);
    if (!scan.take('{')) return std::nullopt;
    PlainReplyHeader header;
    unsigned seen = 0;
    do {
        const auto key = scan.text();
        // An empty object fails here, since no key can be read at '}'.
        if (!key || !scan.take(':')) return std::nullopt;
        const unsigned member = header_member(*key);
        bool read = false;
        if (member == RequestId) {
            const auto id = scan.text();
            read = id.has_value();
            if (read) header.request_id = *id;
        } else if (member == Z || member == Code) {
            // The values of Z and _code are checked but not kept.
            read = scan.integer();
        } else if (member != 0) {
            read = scan.text_or_null();
        }
        // An unknown key has member 0, so read stays false and the header is refused. A repeated
        // member finds its bit already set in seen.
        if (!read || (seen & member) != 0) return std::nullopt;
        seen |= member;
    } while (scan.take(','));
    // A trailing comma fails because the loop then expects another key. The required mask is 1|2|4
    // = 7, so a header with only _requestID and Z (seen 3) is refused.
    if (!scan.take('}') || (seen & (RequestId | Z | Code)) != (RequestId | Z | Code)) return std::nullopt;
    header.end = scan.position();
    return header;
}

std::optional<std::string_view> find_request_id(std::string_view text) noexcept {
    constexpr std::string_view key = "\"_requestID\"";
    text = past_byte_order_mark(text);
    PlainScan opening(text);
    if (!opening.take('{')) return std::nullopt;
    // The header span ends at the first '}' anywhere, or covers the whole text when there is none.
    // So an id in a header cut off before its brace is found, while one in the body is not.
    const std::string_view header = text.substr(0, text.find('}'));
    const auto at = header.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    PlainScan scan(header.substr(at + key.size()));
    if (!scan.take(':')) return std::nullopt;
    // text() moves the scanner even when it fails, so the copy keeps scan at the value's start for
    // the digits attempt. A cut-off string such as "3 fails both.
    PlainScan quoted = scan;
    if (auto id = quoted.text()) return id;
    return scan.digits();
}

Error reply_header_error(std::string_view text) {
    // If even the header prefix is unreadable JSON, that error is returned. Otherwise the
    // ResponseHeader deserializer's error names the mismatch, such as a numeric `_requestID`.
    auto header = json::Document::parse_prefix(past_byte_order_mark(text));
    if (!header) return header.error();
    auto reply = models::deserialize<ResponseHeader>(*header);
    if (!reply) return reply.error();
    return Error::text("the header is no reply header");
}

Result<IncomingMessage> IncomingMessage::parse(std::string_view text) {
    text = past_byte_order_mark(text);
    // The usual reply: its header is read where it lies, with no tree built for it.
    if (const auto reply = read_plain_reply_header(text)) {
        auto body = json::Document::parse_prefix(text.substr(reply->end));
        if (!body) return std::unexpected(body.error());
        // The id is copied into a string because the view points into the caller's text.
        return IncomingMessage{Kind::Response, std::string(reply->request_id), std::move(*body), std::nullopt};
    }
    std::size_t header_end = 0;
    // The body is parsed before read_headers runs, so an unreadable body fails the message even
    // when the header would classify.
    auto header = json::Document::parse_prefix(text, &header_end);
    if (!header) return std::unexpected(header.error());
    auto body = json::Document::parse_prefix(text.substr(header_end));
    if (!body) return std::unexpected(body.error());
    auto headers = read_headers(*header);
    if (!headers) return std::unexpected(headers.error());

    json::Document& content = *body;
    return std::visit(
        Overloaded{
            [&](ResponseHeader& h) -> Result<IncomingMessage> {
                return IncomingMessage{Kind::Response, std::move(h.request_id), std::move(content), std::nullopt};
            },
            [&](PushHeaders& push) -> Result<IncomingMessage> {
                // Only a notify header goes on to topic classification; any other push header is
                // System.
                if (const auto* notice = std::get_if<NotifyHeader>(&push)) {
                    return classify_notice(*notice, std::move(content));
                }
                return IncomingMessage{Kind::System, {}, std::move(content), std::nullopt};
            },
            [&](Header&) -> Result<IncomingMessage> {
                // A header that fits neither the reply nor the push form, such as {} or a reply
                // header missing Z, is Other.
                return IncomingMessage{Kind::Other, {}, std::move(content), std::nullopt};
            },
        },
        *headers);
}

}  // namespace sdk_core::tavik::types

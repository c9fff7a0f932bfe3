/*
 * Parses an absolute URL into a lower-case scheme, a host, an optional port and a request target,
 * and checks each part on the way. The text is first screened for spaces and control bytes and
 * then split at the first "://". The authority runs up to the first '/', '?' or '#'. Within it,
 * user info ends at the last '@', and the host is either a bracketed IPv6 address or a name with
 * an optional ":port". A normalised text is then rebuilt through authority(), so a port loses its
 * leading zeros and a bare ':' disappears.
 */
#include "transport/url.hpp"

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/address.hpp>

namespace sdk_core::transport {
namespace {

// Every parse failure is a text error tagged as coming from a URL.
Error url_error(std::string text) { return Error::text(std::move(text), TextSource::Url); }

// The cast to unsigned char keeps negative chars, meaning non-ASCII bytes, out of std::isalpha,
// where they are undefined behaviour.
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool is_scheme(std::string_view s) {
    // An empty scheme fails here. "1ws" fails because its first character is a digit.
    if (s.empty() || !is_alpha(s.front())) return false;
    return std::ranges::all_of(s, [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// A registered name as DNS and the hosts file know it: letters, digits and "-._~" (non-ASCII
// bytes pass, as the resolver decides on them).
bool is_host_name(std::string_view s) {
    // An empty host passes, because all_of over nothing is true.
    return std::ranges::all_of(s, [](char c) {
        return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
               static_cast<unsigned char>(c) >= 0x80;
    });
}

}  // namespace

// scheme "://" [userinfo "@"] host [":" port] [path] ["?" query] ["#" fragment]; the host is a
// name, an IPv4 address or an IPv6 address in brackets.
Result<Url> Url::parse(std::string_view text) {
    // The byte is compared as unsigned, so non-ASCII bytes (0x80 and up) pass, while space, tab,
    // any other control byte and DEL fail anywhere in the text, including the path.
    if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return std::unexpected(url_error("the URL holds a space or a control character"));
    }
    // The first "://" splits the text, so "localhost/x" and "/relative/path" have no scheme.
    const auto separator = text.find("://");
    if (separator == std::string_view::npos || !is_scheme(text.substr(0, separator))) {
        return std::unexpected(url_error("the URL has no scheme"));
    }
    Url url;
    url.scheme_ = text.substr(0, separator);
    for (auto& c : url.scheme_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    const std::string_view rest = text.substr(separator + 3);
    // With none of "/?#" present, find_first_of returns npos and the whole remainder is the
    // authority.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view tail = rest.substr(authority.size());
    const auto at = authority.rfind('@');
    const std::string_view userinfo = at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
    std::string_view host = authority.substr(userinfo.size());
    std::string_view port;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::unexpected(url_error("the URL's IPv6 address has no ']'"));
        const std::string_view after = host.substr(close + 1);
        // Only a port may follow ']', so "[::1]x" is refused.
        if (!after.empty() && !after.starts_with(':')) return std::unexpected(url_error("the URL's host is not valid"));
        port = after.empty() ? after : after.substr(1);
        // The brackets are dropped from host_, and authority() puts them back.
        host = host.substr(1, close - 1);
        boost::system::error_code ec;
        (void)boost::asio::ip::make_address_v6(std::string(host), ec);
        if (ec) return std::unexpected(url_error("the URL's IPv6 address is not valid"));
    } else {
        // The first colon starts the port, so "h:1:2" yields the port "1:2", which the digit check
        // then refuses.
        const auto colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (!is_host_name(host)) return std::unexpected(url_error("the URL's host is not valid"));
    }
    url.host_ = host;
    if (!port.empty()) {
        // The length limit comes first, so stoul only ever sees at most five digits and cannot
        // throw. "99999" has five digits but is above 65535 and is refused. An empty port, as in
        // "h:", leaves port_ unset.
        if (port.size() > 5 || !std::ranges::all_of(port, is_digit) || std::stoul(std::string(port)) > 65535) {
            return std::unexpected(url_error("the URL's port is not a number from 0 to 65535"));
        }
        url.port_ = static_cast<std::uint16_t>(std::stoul(std::string(port)));
    }

    const auto hash = tail.find('#');
    // The fragment keeps its '#' and goes only into text_, never into the target.
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : tail.substr(hash);
    tail = tail.substr(0, hash);
    // A target that is empty or starts with the query gets a leading '/', so "?x=1" becomes
    // "/?x=1".
    url.target_ = tail.empty() || tail.front() == '?' ? "/" + std::string(tail) : std::string(tail);
    url.text_ = url.scheme_ + "://" + std::string(userinfo) + url.authority() + url.target_ + std::string(fragment);
    boost::system::error_code ec;
    (void)boost::asio::ip::make_address(url.host_, ec);
    url.host_is_ip_ = !ec;
    return url;
}

std::string Url::authority() const {
    // Names cannot contain ':', so a colon in host_ means an IPv6 address, which needs its
    // brackets back.
    std::string out = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    if (port_) {
        out += ':';
        out += std::to_string(*port_);
    }
    return out;
}

}  // namespace sdk_core::transport

#include "transport/url.hpp"

#include <memory>

#include <boost/asio/ip/address.hpp>
#include <curl/curl.h>

namespace sdk_core::transport {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct CurlFree {
    void operator()(char* p) const noexcept { curl_free(p); }
};

Error url_error(CURLUcode code) {
    return Error::text(curl_url_strerror(code), TextSource::Url);
}

// One part of the URL; absent when the URL has none.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, CurlFree> owned(raw);
    return std::string(raw);
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::unexpected(Error::text("out of memory", TextSource::Url));
    const std::string owned(text);
    const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return std::unexpected(url_error(rc));

    Url url;
    url.text_ = part(handle.get(), CURLUPART_URL).value_or(owned);
    url.scheme_ = part(handle.get(), CURLUPART_SCHEME).value_or("");
    std::string host = part(handle.get(), CURLUPART_HOST).value_or("");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    url.host_ = std::move(host);
    if (auto port = part(handle.get(), CURLUPART_PORT)) {
        try {
            const unsigned long value = std::stoul(*port);
            if (value > 65535) return std::unexpected(url_error(CURLUE_BAD_PORT_NUMBER));
            url.port_ = static_cast<std::uint16_t>(value);
        } catch (...) {
            return std::unexpected(url_error(CURLUE_BAD_PORT_NUMBER));
        }
    }
    std::string target = part(handle.get(), CURLUPART_PATH).value_or("/");
    if (target.empty()) target.push_back('/');
    if (auto query = part(handle.get(), CURLUPART_QUERY)) target += "?" + *query;
    url.target_ = std::move(target);
    boost::system::error_code ec;
    (void)boost::asio::ip::make_address(url.host_, ec);
    url.host_is_ip_ = !ec;
    return url;
}

std::string Url::authority() const {
    std::string out = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    if (port_) {
        out += ':';
        out += std::to_string(*port_);
    }
    return out;
}

}  // namespace sdk_core::transport

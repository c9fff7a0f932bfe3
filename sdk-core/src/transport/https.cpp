#include "transport/https.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "interrupt.hpp"
#include "transport/tls.hpp"

namespace sdk_core::transport {
namespace {

Error http_error(std::string text) { return Error::text(std::move(text), TextSource::Http); }

bool global_init_ok() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code == CURLE_OK;
}

// The reply body as it comes (after gzip is undone), refused past its bound.
struct Body {
    std::string text;
    std::size_t limit;
    bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) noexcept {
    auto& body = *static_cast<Body*>(out);
    const std::size_t n = size * count;
    if (n > body.limit - body.text.size()) {
        body.too_large = true;
        return 0;  // curl ends the transfer with a write error
    }
    try {
        body.text.append(data, n);
        return n;
    } catch (...) {
        return 0;
    }
}

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};

// Runs the transfer on this thread, as curl_easy_perform would, but wakes at least every slice
// while the caller may be interrupted, and gives up when it is.
CURLcode perform(CURL* easy) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (int running = 1; running != 0;) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (running == 0) {
            int left = 0;
            if (const CURLMsg* message = curl_multi_info_read(multi.get(), &left); message && message->msg == CURLMSG_DONE) {
                result = message->data.result;
            }
            break;
        }
        const int wait_ms = interrupt::armed() ? static_cast<int>(interrupt::kSlice.count()) : 1000;
        if (curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr) != CURLM_OK) break;
        if (interrupt::interrupted()) break;
    }
    (void)curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

Result<std::string> post_json(const std::string& url, std::string_view json_body, const HttpsOptions& options) {
    if (!global_init_ok()) return std::unexpected(http_error("the HTTPS client cannot start"));
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(http_error("the HTTPS client cannot start"));
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers) return std::unexpected(http_error("the HTTPS client cannot start"));

    Body reply{{}, options.max_reply_size};
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    const auto trust = trust_bundle_override();
    const bool set_up =
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        // A redirect is answered as it is, never followed: the body carries a credential that
        // goes to the address asked for and nowhere else.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
        (!trust || (curl_easy_setopt(h, CURLOPT_CAINFO, trust->c_str()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK)) &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count())) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_USERAGENT, "libcurl/" LIBCURL_VERSION) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size())) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, json_body.data()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply) == CURLE_OK;
    if (!set_up) return std::unexpected(http_error("the HTTPS client cannot be set up"));

    if (const CURLcode done = perform(h); done != CURLE_OK) {
        if (reply.too_large) {
            return std::unexpected(
                http_error("the reply is larger than " + std::to_string(options.max_reply_size) + " bytes"));
        }
        std::string text = "error sending request: ";
        text += error_text[0] != '\0' ? error_text : curl_easy_strerror(done);
        return std::unexpected(http_error(std::move(text)));
    }
    long status = 0;
    (void)curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) {
        return std::unexpected(
            http_error("HTTP status " + std::to_string(status) + " from the server: redirect not followed"));
    }
    if (status >= 400) {
        return std::unexpected(http_error("HTTP status " + std::to_string(status) + " from the server"));
    }
    return std::move(reply.text);
}

}  // namespace sdk_core::transport

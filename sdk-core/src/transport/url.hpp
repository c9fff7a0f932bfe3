// An absolute URL, parsed once, with the parts a connection needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace sdk_core::transport {

class Url {
public:
    // Fails (a URL text error) on text that is not an absolute URL with a scheme.
    static Result<Url> parse(std::string_view text);

    [[nodiscard]] const std::string& text() const noexcept { return text_; }      // normalised form
    [[nodiscard]] const std::string& scheme() const noexcept { return scheme_; }  // lower case
    [[nodiscard]] const std::string& host() const noexcept { return host_; }      // no brackets; may be empty
    [[nodiscard]] std::optional<std::uint16_t> port() const noexcept { return port_; }
    [[nodiscard]] const std::string& target() const noexcept { return target_; }  // path and query
    [[nodiscard]] bool host_is_ip() const noexcept { return host_is_ip_; }
    // Host as written in an HTTP Host header: IPv6 in brackets, the port when one is given.
    [[nodiscard]] std::string authority() const;

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string target_;
    bool host_is_ip_ = false;
};

}  // namespace sdk_core::transport

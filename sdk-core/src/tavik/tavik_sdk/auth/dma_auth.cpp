// The DMA login and its settings file. As the certificate login, it puts its state in place
// only once the whole login has passed.
#include "tavik/tavik_sdk/auth/dma_auth.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "json/reader.hpp"
#include "logging/log.hpp"
#include "tavik/tavik_sdk/auth/auth.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"
#include "text/utf8.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace auth {

namespace {

using types::DmaError;

// The whole file; none when it cannot be read to its end (a folder, a device without data).
std::optional<std::string> read_all(int fd) {
    std::string bytes;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

Result<bool> read_dma_setting(const std::string& path) {
    // Never waits: a pipe without a writer is a file that cannot be read.
    const int fd = path.find('\0') == std::string::npos ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) return std::unexpected(DmaError{DmaError::Kind::FileOpenFail, path});
    auto bytes = read_all(fd);
    ::close(fd);
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::unexpected(DmaError{DmaError::Kind::DmaFileReadError});
    if (auto value = json::parse(*bytes); !value) return std::unexpected(std::move(value.error()));
    return true;
}

}  // namespace auth

Result<std::vector<models::auth::Account>> TavikSdk::dma_login(const std::string& personal_id,
                                                              const std::string& password) {
    auto turn = login_turn();
    if (!turn) return std::unexpected(std::move(turn.error()));
    SDK_LOG_INFO(kClientTarget, "[dma_login] personal_id={}", personal_id);
    if (auto setting = auth::read_dma_setting(options_.dma_setting_path); !setting) {
        return std::unexpected(std::move(setting.error()));
    }
    auto reply = login_step(methods::kDmaLogin, models::auth::DMAAuthenticate::make(personal_id, password, version_),
                            true, kDmaAuthTarget);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto read = auth::read_login_reply(std::move(*reply));
    if (!read) return std::unexpected(std::move(read.error()));
    announce_password_notice(read->personal, kDmaAuthTarget);
    auto accounts = models::auth::Account::list_from_dma_login_reply(*read);
    if (!accounts) return std::unexpected(std::move(accounts.error()));
    // No certificate signs for this user: orders go unsigned.
    commit_login({std::move(read->personal), std::string(models::auth::kDmaClerk), nullptr}, kDmaAuthTarget);
    return accounts;
}

}  // namespace sdk_core::tavik::tavik_sdk

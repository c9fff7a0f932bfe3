// The DMA login and its settings file. As the certificate login, it puts its state in place
// only once the whole login has passed.
#include "tavik/tavik_sdk/auth/dma_auth.hpp"

#include <new>

#include "json/reader.hpp"
#include "logging/log.hpp"
#include "small_file.hpp"
#include "tavik/tavik_sdk/auth/auth.hpp"
#include "tavik/tavik_sdk/tavik_sdk.hpp"
#include "text/utf8.hpp"

namespace sdk_core::tavik::tavik_sdk {
namespace auth {

namespace {

using types::DmaError;

// The settings file holds a small JSON value; anything near this size is not one.
constexpr std::size_t kMaxSettingSize = std::size_t{1} << 20;

}  // namespace

Result<bool> read_dma_setting(const std::string& path) {
    try {
        // Opened and bounded as the certificate file is: a FIFO, a device or a folder is refused
        // before anything is read.
        auto bytes = files::read_small_file<std::string>(path, kMaxSettingSize);
        if (!bytes) {
            if (bytes.error().kind == files::FileFault::Kind::CannotOpen) {
                return std::unexpected(DmaError{DmaError::Kind::FileOpenFail, path});
            }
            return std::unexpected(DmaError{DmaError::Kind::DmaFileReadError});
        }
        if (!text::is_valid_utf8(*bytes)) return std::unexpected(DmaError{DmaError::Kind::DmaFileReadError});
        if (auto value = json::parse(*bytes); !value) return std::unexpected(std::move(value.error()));
        return true;
    } catch (const std::bad_alloc&) {
        return std::unexpected(DmaError{DmaError::Kind::DmaFileReadError});
    }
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

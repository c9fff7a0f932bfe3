#include "logging/setup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "logging/outputs.hpp"

namespace sdk_core::logging {
namespace {

Level level_of_mode(unsigned mode) {
    switch (mode) {
        case 0: return Level::Error;
        case 1: return Level::Info;
        default: return Level::Debug;
    }
}

// Creates `folder` (and any missing parents) with the folder itself readable by its owner
// alone. An existing folder is used as it is: its mode was chosen by whoever made it.
void create_private_folder(const std::filesystem::path& folder, std::error_code& ec) {
    ec.clear();
    if (std::filesystem::is_directory(folder, ec)) return;
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) return;
    if (::mkdir(folder.c_str(), 0700) == 0) return;
    const int error = errno;
    // Made at the same moment by someone else: fine when it is a folder.
    if (error == EEXIST && std::filesystem::is_directory(folder, ec)) return;
    ec = std::error_code(error, std::generic_category());
}

}  // namespace

Result<void> setup_logger(unsigned mode) {
    try {
        const std::filesystem::path folder = "./log";
        std::error_code ec;
        create_private_folder(folder, ec);  // a file in the way is an error too
        if (ec) {
            return std::unexpected(
                Error::text(fmt::format("cannot create the log folder ./log: {}", ec.message()), TextSource::Io));
        }
        // The files stay in the folder made here even if the process changes its directory later.
        const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
        if (ec) {
            return std::unexpected(
                Error::text(fmt::format("cannot locate the log folder ./log: {}", ec.message()), TextSource::Io));
        }
        auto logger = make_file_logger(absolute, [] { return std::chrono::system_clock::now(); });
        if (!install(std::move(logger), level_of_mode(mode))) {
            return std::unexpected(Error::text("a logger is already installed"));
        }
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(Error::text(fmt::format("logging set-up failed: {}", e.what())));
    }
}

}  // namespace sdk_core::logging

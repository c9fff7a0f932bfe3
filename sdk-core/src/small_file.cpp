#include "small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sdk_core::files::detail {

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<Opened, FileFault> open_small_file(const std::string& path, std::size_t limit) {
    using Kind = FileFault::Kind;
    // The system cannot take a path with a NUL in it; cutting it there would open another file.
    if (path.find('\0') != std::string::npos) return std::unexpected(FileFault{Kind::CannotOpen, EINVAL});
    OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd() < 0) return std::unexpected(FileFault{Kind::CannotOpen, errno});
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return std::unexpected(FileFault{Kind::CannotRead});
    if (S_ISDIR(st.st_mode)) return std::unexpected(FileFault{Kind::CannotOpen, EISDIR});
    // A device such as /dev/zero would never end.
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileFault{Kind::CannotOpen, EINVAL});
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
        return std::unexpected(FileFault{Kind::TooLarge});
    }
    return Opened{std::move(file), static_cast<std::size_t>(st.st_size)};
}

long read_some(int fd, void* into, std::size_t room) noexcept {
    for (;;) {
        const ssize_t n = ::read(fd, into, room);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

}  // namespace sdk_core::files::detail

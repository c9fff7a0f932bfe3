// Reading of a small file that a user names (a certificate, a settings file): only a regular
// file of a bounded size is read, and opening it never waits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace sdk_core::files {

struct FileFault {
    enum class Kind : std::uint8_t {
        CannotOpen,  // missing, not permitted, a folder, or not a regular file (a FIFO, a device)
        CannotRead,
        TooLarge,
    };
    Kind kind;
    int os_error = 0;  // CannotOpen: why, as an errno value (EISDIR: a folder; EINVAL: not a regular file)

    friend bool operator==(const FileFault&, const FileFault&) = default;
};

namespace detail {

// An open file descriptor, closed with the object.
class OpenFile {
public:
    explicit OpenFile(int fd) noexcept : fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile& operator=(OpenFile&&) = delete;
    ~OpenFile();
    [[nodiscard]] int fd() const noexcept { return fd_; }

private:
    int fd_;
};

struct Opened {
    OpenFile file;
    std::size_t size;  // at the opening
};

// Opens `path` for reading without waiting (a FIFO without a writer cannot hold the caller) and
// accepts it only as a regular file of at most `limit` bytes.
[[nodiscard]] std::expected<Opened, FileFault> open_small_file(const std::string& path, std::size_t limit);

// read(2) without its interruptions: the count read, 0 at the end, -1 on an error.
[[nodiscard]] long read_some(int fd, void* into, std::size_t room) noexcept;

}  // namespace detail

// The whole file, into a byte container (std::string, a vector of bytes or of secure bytes). A
// file that grows past `limit` while it is read is refused all the same.
template <class Bytes>
[[nodiscard]] std::expected<Bytes, FileFault> read_small_file(const std::string& path, std::size_t limit) {
    auto opened = detail::open_small_file(path, limit);
    if (!opened) return std::unexpected(opened.error());
    Bytes data;
    // One byte beyond the size seen, so that the end is found without growing.
    data.resize(opened->size + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > limit) return std::unexpected(FileFault{FileFault::Kind::TooLarge});
            data.resize(std::min(std::max(filled * 2, std::size_t{4096}), limit + 1));
        }
        const long n = detail::read_some(opened->file.fd(), data.data() + filled, data.size() - filled);
        if (n < 0) return std::unexpected(FileFault{FileFault::Kind::CannotRead});
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > limit) return std::unexpected(FileFault{FileFault::Kind::TooLarge});
    data.resize(filled);
    return data;
}

}  // namespace sdk_core::files

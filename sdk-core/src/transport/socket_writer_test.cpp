#include "transport/socket_writer.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

namespace sdk_core::transport {
namespace {

std::uint32_t next_key() {
    std::array<unsigned char, 4> key{};
    EXPECT_TRUE(take_mask_key(key.data()));
    std::uint32_t value = 0;
    std::memcpy(&value, key.data(), sizeof value);
    return value;
}

// Keys are drawn in blocks; crossing several blocks still gives no repeats.
TEST(MaskKey, KeysDoNotRepeat) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(next_key());
    // One chance repeat is allowed (one in 8,600 among 1000 random 32-bit keys); two are not.
    EXPECT_GE(seen.size(), 999u);
}

// A child forked part-way through a block must not reuse the keys its parent goes on with.
TEST(MaskKey, ForkedChildDrawsKeysOfItsOwn) {
    (void)next_key();  // the block is drawn and partly used
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::array<std::uint32_t, 4> keys{};
        for (auto& k : keys) k = next_key();
        const bool sent = write(pipe_fds[1], keys.data(), sizeof keys) == static_cast<ssize_t>(sizeof keys);
        _exit(sent ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::array<std::uint32_t, 4> child_keys{};
    const ssize_t got = read(pipe_fds[0], child_keys.data(), sizeof child_keys);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof child_keys));
    std::array<std::uint32_t, 4> parent_keys{};
    for (auto& k : parent_keys) k = next_key();
    EXPECT_NE(child_keys, parent_keys);
}

}  // namespace
}  // namespace sdk_core::transport

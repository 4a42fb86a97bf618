// The hash of a download, computed on its own thread while the bytes come in: the same
// digest as hashing in one go, whatever the pieces and however far the hasher falls behind.
#include "release/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelo {
namespace {

std::string in_one_go(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.hex_digest();
}

TEST(BackgroundSha256, GivesTheDigestOfTheWholeStreamWhateverItsPieces) {
    constexpr std::size_t kMiB = 1 << 20;
    struct Case {
        std::size_t total;
        std::size_t piece;
    };
    // Empty, short, exactly one block, a block and a byte in small pieces, and pieces far
    // larger than what may wait for the hasher.
    const Case cases[] = {
        {0, 1}, {3, 1}, {kMiB, kMiB}, {kMiB + 1, 4096}, {20 * kMiB + 3, 7 * kMiB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " bytes in pieces of " + std::to_string(c.piece));
        std::string bytes(c.total, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        BackgroundSha256 sha;
        for (std::size_t at = 0; at < bytes.size(); at += c.piece)
            sha.update(std::string_view(bytes).substr(at, c.piece));
        EXPECT_EQ(sha.hex_digest(), in_one_go(bytes));
    }
    EXPECT_EQ(in_one_go("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kelo

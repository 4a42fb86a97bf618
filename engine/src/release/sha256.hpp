// SHA-256 of downloads, as lower-case hex.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelo {

class Sha256 {
  public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void update(std::string_view bytes);
    [[nodiscard]] std::string hex_digest();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// SHA-256 of a stream, hashed on a thread of its own: a download is received and hashed at
// the same time, on two cores, instead of one after the other. `update` copies the bytes and
// returns at once unless several MiB already wait to be hashed.
class BackgroundSha256 {
  public:
    BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;
    // Stops hashing; what still waits is dropped.
    ~BackgroundSha256();

    void update(std::string_view bytes);
    // Waits for everything given to be hashed. Only once: the stream ends here.
    [[nodiscard]] std::string hex_digest();

  private:
    void hash_blocks();
    void hand_over();  // the block being filled goes to the queue (the lock held)

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> queue_;
    std::vector<std::vector<char>> spare_;
    std::vector<char> filling_;
    bool ended_ = false;
    bool dropped_ = false;
    Sha256 sha_;
    std::thread worker_;
};

// Nothing when the file cannot be read.
[[nodiscard]] std::optional<std::string> sha256_of_file(const std::filesystem::path& file);

}  // namespace kelo

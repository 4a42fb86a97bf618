/*
 * Computes SHA-256 through OpenSSL, either directly on the caller's thread or block by block on a
 * worker thread. In the threaded form, update fills a block and queues it when full, and
 * hash_blocks takes blocks off in the same order. One mutex guards the queue, the spare blocks and
 * the flags, and one condition variable wakes both sides. Taking the hex digest closes the stream,
 * so it comes last.
 */
#include "release/sha256.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "release/hex.hpp"

namespace kelo {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest.data(), &length);
    return to_hex(digest.data(), length);
}

namespace {
// Blocks of this size go to the hashing thread; at most kQueuedBlocks wait there.
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kQueuedBlocks = 8;
}  // namespace

// The thread starts at once and uses the other members, so worker_ has to stay declared after
// them.
BackgroundSha256::BackgroundSha256() : worker_([this] { hash_blocks(); }) {}

BackgroundSha256::~BackgroundSha256() {
    {
        std::lock_guard lock(mutex_);
        ended_ = dropped_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void BackgroundSha256::update(std::string_view bytes) {
    while (!bytes.empty()) {
        if (filling_.capacity() < kBlockBytes) filling_.reserve(kBlockBytes);
        // 2.5 MiB given to an empty block takes three rounds: two full blocks are handed over and
        // half a MiB stays in filling_.
        const auto take = std::min(bytes.size(), kBlockBytes - filling_.size());
        filling_.insert(filling_.end(), bytes.data(), bytes.data() + take);
        bytes.remove_prefix(take);
        if (filling_.size() < kBlockBytes) return;
        std::unique_lock lock(mutex_);
        // The receiver waits for the hasher rather than holding more and more in memory.
        changed_.wait(lock, [this] { return queue_.size() < kQueuedBlocks; });
        hand_over();
    }
}

void BackgroundSha256::hand_over() {
    queue_.push_back(std::move(filling_));
    filling_ = {};
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    changed_.notify_all();
}

std::string BackgroundSha256::hex_digest() {
    {
        std::lock_guard lock(mutex_);
        if (!filling_.empty()) hand_over();
        ended_ = true;
    }
    changed_.notify_all();
    worker_.join();
    return sha_.hex_digest();
}

void BackgroundSha256::hash_blocks() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
        // After ended_ alone the queue is still drained; dropped_ returns even with blocks
        // waiting.
        if (dropped_ || queue_.empty()) return;
        auto block = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        // Hashing runs unlocked so that update can queue more meanwhile. sha_ needs no lock, as
        // hex_digest touches it only after the join.
        lock.unlock();
        sha_.update(std::string_view(block.data(), block.size()));
        block.clear();
        lock.lock();
        spare_.push_back(std::move(block));
    }
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 sha;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short and sets the fail state, yet its bytes still count:
        // 150000 bytes come as 65536, 65536 and 18928.
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) return std::nullopt;
    return sha.hex_digest();
}

}  // namespace kelo

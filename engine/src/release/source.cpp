/*
 * Opens a release source and fetches files from it. open_source picks a local folder or the HTTP
 * source by the shape of the spec, and both are then used through Source. A folder transfer makes
 * one attempt: it calls the sink's begin with the starting byte, then write for each chunk, and
 * reports how it ended. fetch_small_file adds the retries, collecting the body in memory under one
 * overall deadline.
 */
#include "release/source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "disk/log.hpp"
#include "platform/file.hpp"
#include "release/http_source.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

// The release folder: copies are paced like a network transfer when a pace is set, so that
// a person can follow them.
class FolderSource final : public Source {
  public:
    FolderSource(fs::path root, const TransferSettings& settings)
        : root_(std::move(root)), settings_(settings) {}

    std::string describe() const override { return root_.string(); }
    bool is_remote() const override { return false; }

    TransferResult transfer(const TransferRequest& request, TransferSink& sink,
                            CancelState& cancel) override {
        using Clock = std::chrono::steady_clock;
        const auto file = (root_ / request.path).lexically_normal();
        const auto in = platform::open_file(file, platform::OpenMode::Read);
        if (!in) {
            std::error_code ec;
            // A release folder that is not there (an unmounted disk) is like a server that
            // cannot be reached.
            if (errno == ENOENT && !fs::is_directory(root_, ec))
                return {TransferEnd::Unreachable, "no release folder " + root_.string()};
            if (errno == ENOENT) return {TransferEnd::NotFound, "no file " + file.string()};
            return {TransferEnd::Refused,
                    "cannot read " + file.string() + ": " + std::strerror(errno)};
        }
        // Asked of the open handle, so size and version belong to the file being read even if the
        // path is replaced meanwhile.
        const auto facts = platform::file_facts(in.get());
        if (!facts || !facts->regular)
            return {TransferEnd::Refused, "not a file: " + file.string()};
        // The file's version: a replaced or rewritten file gets another one.
        const auto& validator = facts->version;
        // Resuming needs the same version, an offset within the file and a working seek; otherwise
        // the copy starts at 0, and begin tells the sink so. An offset equal to the size is
        // accepted and completes without a write.
        std::int64_t start = 0;
        if (request.offset > 0 && request.validator == validator && request.offset <= facts->size &&
            platform::seek(in.get(), request.offset))
            start = request.offset;
        if (!sink.begin(start, validator)) return {TransferEnd::Stopped, {}};
        const std::int64_t rate = settings_.bytesPerSecond;
        // About twenty chunks a second: smooth at a slow pace, cheap at a fast one.
        const auto chunk = static_cast<std::size_t>(
            rate > 0 ? std::clamp<std::int64_t>(rate / 20, 4096, 1 << 20) : 1 << 20);
        // At 200000 bytes a second a chunk is 10000 bytes; at 10000 a second the floor gives 4096
        // instead of 500.
        std::vector<char> buffer(chunk);
        std::int64_t copied = 0;
        const auto began = Clock::now();
        for (;;) {
            if (cancel.is_cancelled(request.app)) return {TransferEnd::Stopped, "cancelled"};
            if (request.deadline && Clock::now() > *request.deadline)
                return {TransferEnd::TimedOut, "no whole copy of " + file.string() + " in time"};
            const auto n = std::fread(buffer.data(), 1, buffer.size(), in.get());
            // Zero means the end or a read error; ferror after the loop tells them apart.
            if (n == 0) break;
            if (!sink.write(buffer.data(), n)) return {TransferEnd::Stopped, {}};
            copied += static_cast<std::int64_t>(n);
            if (rate <= 0) continue;
            // The due time comes from the total copied in this attempt, so a late wake-up is made
            // good by shorter pauses later. At 200000 bytes a second, 50000 bytes are due after
            // 250 ms; if 180 ms have passed, it waits 70.
            const auto due =
                began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(copied) / static_cast<double>(rate)));
            const auto now = Clock::now();
            if (due > now && cancel.wait_for_cancel(request.app, due - now))
                return {TransferEnd::Stopped, "cancelled"};
        }
        if (std::ferror(in.get()) != 0)
            return {TransferEnd::Refused, "cannot read " + file.string()};
        return {TransferEnd::Complete, {}};
    }

  private:
    fs::path root_;
    TransferSettings settings_;
};

class MemorySink final : public TransferSink {
  public:
    MemorySink(std::string& body, std::size_t limit) : body_(body), limit_(limit) {}
    bool begin(std::int64_t, const std::string&) override {
        // A retry fetches the file from its first byte, so what a cut attempt left must go.
        body_.clear();
        return true;
    }
    bool write(const char* data, std::size_t size) override {
        // With a limit of 100 and 90 bytes held, a chunk of 20 is refused whole. The flag is
        // needed because the transfer itself just ends as Stopped.
        if (body_.size() + size > limit_) {
            too_large_ = true;
            return false;
        }
        body_.append(data, size);
        return true;
    }
    [[nodiscard]] bool too_large() const { return too_large_; }

  private:
    std::string& body_;
    std::size_t limit_;
    bool too_large_ = false;
};

bool is_retryable(TransferEnd end) {
    return end == TransferEnd::Cut || end == TransferEnd::ServerError ||
           end == TransferEnd::BadRange;
}

}  // namespace

std::variant<std::unique_ptr<Source>, SourceError> open_source(const std::string& spec,
                                                               const TransferSettings& settings) {
    const auto scheme_end = spec.find("://");
    if (scheme_end == std::string::npos) {
        std::error_code ec;
        // Made absolute once, so a later change of the working directory does not move the source.
        auto root = fs::absolute(spec, ec);
        if (ec) root = spec;
        return std::make_unique<FolderSource>(root.lexically_normal(), settings);
    }
    return open_http_source(spec, settings);
}

TransferResult fetch_small_file(Source& source, const std::string& path, std::size_t limit,
                                const TransferSettings& settings, CancelState& cancel,
                                std::string& body) {
    auto delay = settings.firstRetryDelay;
    const auto deadline = std::chrono::steady_clock::now() + settings.metadataDeadline;
    const auto late = [&] {
        return TransferResult{TransferEnd::TimedOut,
                              path + ": no whole answer within " +
                                  std::to_string(settings.metadataDeadline.count()) + " ms"};
    };
    for (int attempt = 0;; ++attempt) {
        MemorySink sink(body, limit);
        auto result = source.transfer({path, 0, {}, {}, deadline}, sink, cancel);
        if (sink.too_large())
            return {TransferEnd::Refused, path + " is larger than " + std::to_string(limit)};
        if (result.end == TransferEnd::TimedOut) return late();
        if (!is_retryable(result.end) || attempt >= settings.retries) return result;
        log::warn("fetching " + path + " again: " + result.why);
        // A pause that would outlast the deadline is not begun. With the default settings and
        // attempts that fail at once, pauses of 500, 1000, 2000 and 4000 ms add up to 7.5 s; the
        // next, 8 s, would pass the 15 s, so the fifth failure ends as TimedOut.
        if (std::chrono::steady_clock::now() + delay > deadline) return late();
        if (cancel.wait_for_cancel({}, delay)) return {TransferEnd::Stopped, "cancelled"};
        delay *= 2;
    }
}

}  // namespace kelo

#include "download.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "log.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

DownloadOutcome discard(const fs::path& target, DownloadOutcome outcome) {
    std::error_code ec;
    fs::remove(target, ec);
    return outcome;
}

}  // namespace

DownloadOutcome download(const DownloadRequest& request, CancelState& cancel,
                         const DownloadProgress& progress) {
    using Clock = std::chrono::steady_clock;
    File in(std::fopen(request.source.c_str(), "rbe"));
    std::error_code ec;
    const auto total = static_cast<std::int64_t>(fs::file_size(request.source, ec));
    if (!in || ec) {
        log::error("cannot read package " + request.source.string());
        return DownloadOutcome::SourceFailed;
    }
    File out(std::fopen(request.target.c_str(), "wbxe"));
    if (!out) {
        log::error("cannot create " + request.target.string() + ": " + std::strerror(errno));
        return DownloadOutcome::SaveFailed;
    }
    const std::int64_t rate = std::max<std::int64_t>(request.bytesPerSecond, 1);
    // About twenty chunks a second: smooth at a slow pace, cheap at a fast one.
    const auto chunk = static_cast<std::size_t>(std::clamp<std::int64_t>(rate / 20, 4096, 1 << 20));
    std::vector<char> buffer(chunk);
    std::int64_t copied = 0;
    const auto start = Clock::now();
    progress(0, total);
    for (;;) {
        if (cancel.is_cancelled(request.app)) {
            out.reset();
            return discard(request.target, DownloadOutcome::Cancelled);
        }
        const auto n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (n == 0) break;
        if (std::fwrite(buffer.data(), 1, n, out.get()) != n) {
            log::error("cannot save " + request.target.string() + ": " + std::strerror(errno));
            out.reset();
            return discard(request.target, DownloadOutcome::SaveFailed);
        }
        copied += static_cast<std::int64_t>(n);
        progress(copied, total);
        const auto due =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                        static_cast<double>(copied) / static_cast<double>(rate)));
        const auto now = Clock::now();
        if (due > now && cancel.wait_for_cancel(request.app, due - now)) {
            out.reset();
            return discard(request.target, DownloadOutcome::Cancelled);
        }
    }
    if (std::ferror(in.get()) != 0) {
        out.reset();
        log::error("cannot read package " + request.source.string());
        return discard(request.target, DownloadOutcome::SourceFailed);
    }
    if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0) {
        log::error("cannot save " + request.target.string() + ": " + std::strerror(errno));
        return discard(request.target, DownloadOutcome::SaveFailed);
    }
    return DownloadOutcome::Completed;
}

std::int64_t download_rate_from_environment() {
    const char* text = std::getenv("KELO_ENGINE_RATE");
    if (text == nullptr || *text == '\0') return kDefaultBytesPerSecond;
    const std::string_view value(text);
    std::int64_t rate = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
    if (error != std::errc{} || end != value.data() + value.size() || rate <= 0) {
        log::warn(
            "KELO_ENGINE_RATE is not a positive number of bytes per second; using the default");
        return kDefaultBytesPerSecond;
    }
    return rate;
}

}  // namespace kelo

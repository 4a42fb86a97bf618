// "Downloads" a package: copies it from the package folder into the cache, paced like a
// network transfer so that a person can follow it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "control.hpp"

namespace kelo {

enum class DownloadOutcome { Completed, Cancelled, SourceFailed, SaveFailed };

struct DownloadRequest {
    std::string app;
    std::filesystem::path source;
    std::filesystem::path target;  // created anew; removed again unless completed
    std::int64_t bytesPerSecond = 0;
};

// Called after each chunk with the bytes copied so far and the total.
using DownloadProgress = std::function<void(std::int64_t, std::int64_t)>;

[[nodiscard]] DownloadOutcome download(const DownloadRequest& request, CancelState& cancel,
                                       const DownloadProgress& progress);

// KELO_ENGINE_RATE in bytes per second, or the default pace when unset or not a positive number.
[[nodiscard]] std::int64_t download_rate_from_environment();

inline constexpr std::int64_t kDefaultBytesPerSecond = 2 * 1024 * 1024;

}  // namespace kelo

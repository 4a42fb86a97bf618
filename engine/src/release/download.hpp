// Downloads a package from the release source into the cache, so that no work is lost: the
// bytes are hashed as they arrive, a cut or a stall is resumed where it stopped (with a
// validator, so a changed file starts again from zero), and the part file with the length
// known good survives a stop of the engine for the next one to resume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/real_folder.hpp"
#include "protocol/control.hpp"
#include "protocol/vocabulary.hpp"
#include "release/source.hpp"

namespace kelo {

struct PackageDownload {
    std::string app;
    std::string path;         // in the source
    const RealFolder& cache;  // where the part file is, opened without following links
    std::string part;         // the part file's name in it; its resume record sits beside
    std::int64_t size = 0;    // signed length: never more is taken
    std::string sha256;       // signed digest, lower-case hex
};

enum class DownloadOutcome { Completed, Cancelled, Failed };

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Failed;
    ErrorCode errorCode = ErrorCode::DownloadFailed;  // with Failed
    std::string why;
    // With Completed: the part file, open, as it was hashed. Reading the package from it
    // rather than by name means nothing renamed over the name is what gets installed.
    FileHandle package;
};

struct DownloadEvents {
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // `kept`: the bytes kept for the next try to go on from (0 when it starts again).
    std::function<void(int retry, std::int64_t kept, const std::string& why)> retrying;
};

// On Completed the part file holds exactly the signed bytes, and `package` is it; on Cancelled, on
// a failed check and on a package that is not there the part is removed; on a network failure it is
// kept for the next try.
[[nodiscard]] DownloadResult download_package(Source& source, const PackageDownload& request,
                                              const TransferSettings& settings, CancelState& cancel,
                                              const DownloadEvents& events);

// The resume record kept beside a part file.
[[nodiscard]] std::filesystem::path resume_record_of(const std::filesystem::path& part);

// KELO_ENGINE_RATE in bytes per second, or the default pace when unset or not a positive
// number; KELO_ENGINE_STALL_SECONDS and KELO_ENGINE_RETRY_DELAY_MS likewise.
[[nodiscard]] TransferSettings transfer_settings_from_environment(bool remote);

inline constexpr std::int64_t kDefaultBytesPerSecond = 2 * 1024 * 1024;

}  // namespace kelo

// Update deltas: what an app's update changes, per file, from one earlier version. The signed
// catalogue lists each delta with everything needed to check it before and after applying
// (its own size and SHA-256, and those of every file it reads and every file it produces);
// the delta file itself is only the payloads, one after the other. See docs/engine.md
// ("Update deltas").
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo {

// How a file of the new version is made.
enum class DeltaMethod {
    Copy,           // the installed file (of this or another name) as it is: no payload
    Zstd,           // a new file: its bytes, zstd-compressed
    BsdiffZstd,     // a changed file: a bsdiff-class patch, its three streams zstd-compressed
    ZstdPatchFrom,  // a changed file: zstd with the installed file as its dictionary
};

[[nodiscard]] std::string_view delta_method_text(DeltaMethod method);
[[nodiscard]] std::optional<DeltaMethod> delta_method_from_text(std::string_view text);

enum class FileMode { Plain, Executable };

// An installed file of the earlier version that a delta reads.
struct DeltaSource {
    std::string path;  // relative to the app's folder
    std::int64_t sizeBytes = 0;
    std::string sha256;
};

struct DeltaFile {
    std::string path;  // relative to the app's folder
    std::int64_t sizeBytes = 0;
    std::string sha256;
    FileMode mode = FileMode::Plain;
    DeltaMethod method = DeltaMethod::Copy;
    std::optional<DeltaSource> source;  // Copy, BsdiffZstd, ZstdPatchFrom
    std::int64_t offset = 0;            // its payload in the delta file
    std::int64_t length = 0;
};

struct Delta {
    std::string fromVersion;
    std::filesystem::path path;  // absolute once parsed, like the package
    std::int64_t sizeBytes = 0;
    std::string sha256;
    std::vector<std::string> dirs;  // every folder of the new version, parents first
    std::vector<DeltaFile> files;   // every file of the new version, in the package's order

    // The largest file the delta patches: applying holds it and its new form in memory.
    [[nodiscard]] std::int64_t largest_patched() const;
};

// Reads one entry of an app's "deltas"; throws CatalogError. Relative paths are taken from
// `base_folder`.
[[nodiscard]] Delta parse_delta(const nlohmann::json& entry,
                                const std::filesystem::path& base_folder, const std::string& where);
// The entry as the catalogue carries it, with the delta file at `path` in the release.
[[nodiscard]] nlohmann::json delta_to_json(const Delta& delta, const std::string& path);

// The delta among `deltas` made from `installed_version`, if any.
[[nodiscard]] const Delta* delta_from(const std::vector<Delta>& deltas,
                                      std::string_view installed_version);

// Whether the installed copy in `app_dir` is still as the delta's earlier version shipped
// it: every file the delta reads is there, a plain file, of its signed size and, with
// `Check::Contents`, of its signed SHA-256. The size check alone is what "hello" can afford.
enum class Check { Sizes, Contents };
[[nodiscard]] bool installed_as_shipped(const Delta& delta, const std::filesystem::path& app_dir,
                                        Check check);

}  // namespace kelo

// Package archives (gzip-compressed tar) and log bundles (zip), through libarchive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/real_folder.hpp"

namespace kelo {

struct PackageEntry {
    enum class Kind { File, Folder, Link };
    enum class Mode { Plain, Executable };

    std::string path;  // written as given
    Kind kind = Kind::File;
    std::string content;  // file bytes, or the target of a link
    Mode mode = Mode::Plain;
};

enum class PackageFailure {
    Invalid,      // unreadable archive, or an entry that may not be unpacked
    NoSpace,      // the disk filled up
    WriteFailed,  // any other failure to write
    TooLarge,     // it unpacks to more than its limit
};

class PackageError : public std::runtime_error {
  public:
    PackageError(PackageFailure failure, const std::string& message)
        : std::runtime_error(message), failure_(failure) {}
    [[nodiscard]] PackageFailure failure() const { return failure_; }

  private:
    PackageFailure failure_;
};

// Writes a package with fixed times and owners: the same entries always give the same bytes.
void write_package(const std::filesystem::path& file, const std::vector<PackageEntry>& entries);

struct UnpackedFiles {
    std::vector<std::string> files;  // relative paths, in archive order
    std::vector<std::string> dirs;   // every folder made for them, parents first
};

// Unpacks a package into an empty folder. Only plain files and folders whose names stay
// inside the folder are accepted; anything else (links, devices, absolute names, "..")
// refuses the whole package. Throws PackageError; the folder may then hold a part.
// With a limit, an unpack that would pass that many bytes (sparse files counted at their
// full length) stops with TooLarge.
[[nodiscard]] UnpackedFiles unpack_package(const FileHandle& file,
                                           const std::filesystem::path& folder,
                                           std::optional<std::int64_t> limit = std::nullopt);
// The same for a package named by its path, for the release tool and the tests; an engine
// unpacks only from the very file it hashed (above).
[[nodiscard]] UnpackedFiles unpack_package_at(const std::filesystem::path& package,
                                              const std::filesystem::path& folder);

struct BundleFile {
    std::string name;  // name inside the bundle
    std::string content;
};

// Writes a zip archive of the given files into an open, empty file. Throws PackageError.
void write_zip_bundle(const FileHandle& file, const std::vector<BundleFile>& files);

}  // namespace kelo

// Making an update delta for the release tool (and the tests): from the package of an
// earlier version to the package of the new one.
#pragma once

#include <filesystem>
#include <string>

#include "release/delta.hpp"

namespace kelo {

// Unpacks both packages below `scratch` (which must not exist; it is removed afterwards),
// writes the payloads to `out_file` and returns the delta's description, its path the
// absolute `out_file`. Per changed file it keeps the smallest of a bsdiff-class patch, a
// zstd patch-from and the file compressed on its own. Throws on a package it cannot read.
[[nodiscard]] Delta make_delta(const std::filesystem::path& old_package,
                               const std::string& from_version,
                               const std::filesystem::path& new_package,
                               const std::filesystem::path& out_file,
                               const std::filesystem::path& scratch);

}  // namespace kelo

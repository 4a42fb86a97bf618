// Applies an update delta into the staging folder of a placement: the new version's files
// made from the installed ones and the delta's payloads, each checked against its signed
// size and SHA-256 before it may be moved in.
#pragma once

#include <filesystem>

#include "release/delta.hpp"
#include "release/package.hpp"

namespace kelo {

// `delta_file` is the verified download; `installed` the app's folder of the earlier
// version, only read; `staging` the empty staging folder. Returns what was made, as
// unpacking the package would. Throws PackageError: Invalid when an installed file is not
// as the earlier version shipped it, a payload does not decode or a made file is not the
// signed one; NoSpace or WriteFailed when the staging folder cannot be written.
[[nodiscard]] UnpackedFiles apply_delta(const std::filesystem::path& delta_file, const Delta& delta,
                                        const std::filesystem::path& installed,
                                        const std::filesystem::path& staging);

}  // namespace kelo

// The file work of placing an app's files into its install location and taking them away
// again. Every step that changes the location follows a journal (journal.hpp) that is on
// the disk before it starts, so that it can be finished or taken back after a stop; the
// order of the steps and the commit are transaction.cpp's.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disk/journal.hpp"
#include "disk/state.hpp"
#include "platform/real_folder.hpp"
#include "protocol/vocabulary.hpp"
#include "release/package.hpp"

namespace kelo {

struct PlacementError {
    ErrorCode errorCode;  // INSTALL_FAILED, DISK_SPACE or LOCATION_NOT_WRITABLE
    std::string message;
};

// The folders of the location path that do not exist yet, top first.
[[nodiscard]] std::vector<std::filesystem::path> missing_location_dirs(
    const std::filesystem::path& location);

// Fills the empty staging folder with the new version's files: unpacks the package, or
// applies an update delta. Throws PackageError.
using StagingFill = std::function<UnpackedFiles(const std::filesystem::path& staging)>;

// Step 1 (phase Staging): makes the missing location folders and fills the staging folder;
// then checks that moving the files in replaces nothing that is not the app's own, and
// fills in the rest of the plan: the new record (`after`) and the folders that placing
// will make.
[[nodiscard]] std::optional<PlacementError> stage_package(const StagingFill& fill,
                                                          const std::string& version,
                                                          Journal& journal);

// Step 2 (phase Placing): moves the old files aside into the backup folder and the new
// ones in, and flushes the folders. Files already in the app's folder that the engine did
// not put there are never moved.
[[nodiscard]] std::optional<PlacementError> apply_placement(const Journal& journal);

// After the commit: removes the backup and staging folders and the old version's folders
// that the new one no longer uses, where empty. Can be repeated.
void finish_placement(const Journal& journal);

// Before the commit: moves the new files back into the staging folder and the old ones
// back from the backup folder. Can be repeated until it succeeds.
[[nodiscard]] std::optional<std::string> take_back_placement(const Journal& journal);

// After take_back_placement (phase Undoing), or for a placement still Staging: removes the
// staging and backup folders and the folders the placement made, where empty.
void clear_placement(const Journal& journal);

// Removes the recorded files and the folders the install created, where now empty. Files
// added by the user stay, and so does their folder. Can be repeated. Returns a message on
// failure.
[[nodiscard]] std::optional<std::string> remove_app(const InstalledApp& app);

// The app's folder is still there as a real folder.
[[nodiscard]] bool is_present(const InstalledApp& app);

}  // namespace kelo

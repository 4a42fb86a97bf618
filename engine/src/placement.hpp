// Putting an app's files into its install location and taking exactly those away again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "state.hpp"

namespace kelo {

struct PlacementError {
    std::string errorCode;  // "INSTALL_FAILED" or "DISK_SPACE"
    std::string message;
};

struct Placement {
    std::filesystem::path package;   // verified archive
    std::filesystem::path location;  // absolute install location
    std::string folder;              // the app's folder inside it
    std::string version;
    const InstalledApp* current = nullptr;  // the copy being updated, if any
};

// Unpacks beside the app's folder first, then moves the files in, so a failure leaves the
// current copy as it was. Creates a missing install location. Files already in the app's
// folder that the engine did not put there are never replaced.
[[nodiscard]] std::optional<PlacementError> place_app(const Placement& placement,
                                                      InstalledApp& placed);

// Removes the recorded files and the folders the install created, where now empty. Files
// added by the user stay, and so does their folder. Returns a message on failure.
[[nodiscard]] std::optional<std::string> remove_app(const InstalledApp& app);

// The app's folder is still there as a real folder.
[[nodiscard]] bool is_present(const InstalledApp& app);

}  // namespace kelo

// Whether an install location can be written, and which error code a refusal of the file
// system gets: one rule for the free-space answer, the check before a run and the run's
// own file work.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "protocol/vocabulary.hpp"

namespace kelo {

// "LOCATION_NOT_WRITABLE" for a permission refusal or a read-only file system,
// "DISK_SPACE" for a full disk or quota, else `otherwise`.
[[nodiscard]] ErrorCode write_failure_code(const std::error_code& error, ErrorCode otherwise);

struct WriteRefusal {
    ErrorCode errorCode;  // as write_failure_code, or INSTALL_FAILED for a non-folder
    std::string message;
};

// Probes, with a file that has no name, the folder an install would be made in (the
// location's nearest existing parent) and, when given and present, the app's own folder
// inside the location (an update writes there). Nothing when a file can be made in each.
// Probe::AskOnly asks the system instead and makes nothing (disk-free of a path that may
// be anywhere, even the root of the file system).
enum class Probe { MakeFile, AskOnly };
[[nodiscard]] std::optional<WriteRefusal> check_location_writable(
    const std::filesystem::path& location, const std::optional<std::string>& app_folder,
    Probe probe = Probe::MakeFile);

}  // namespace kelo

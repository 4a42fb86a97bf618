#include "disk/writable.hpp"

#include <vector>

#include "disk/paths.hpp"
#include "platform/platform.hpp"

namespace kelo {

namespace fs = std::filesystem;

ErrorCode write_failure_code(const std::error_code& error, ErrorCode otherwise) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system)
        return ErrorCode::LocationNotWritable;
    if (error == std::errc::no_space_on_device ||
        (error.category() == std::generic_category() && platform::is_out_of_space(error.value())))
        return ErrorCode::DiskSpace;
    return otherwise;
}

std::optional<WriteRefusal> check_location_writable(const fs::path& location,
                                                    const std::optional<std::string>& app_folder,
                                                    Probe probe) {
    // A folder still to be made will be made in its nearest existing parent.
    std::vector<fs::path> folders{nearest_existing(location)};
    std::error_code ec;
    if (app_folder && fs::is_directory(location / *app_folder, ec))
        folders.push_back(location / *app_folder);
    for (const auto& where : folders) {
        if (!fs::is_directory(where, ec))
            return WriteRefusal{ErrorCode::InstallFailed,
                                "the install location is not a folder: " + where.string()};
        const auto error = probe == Probe::MakeFile
                               ? platform::probe_writable(where)
                               : platform::check_writable_without_writing(where);
        if (!error) continue;
        return WriteRefusal{write_failure_code(error, ErrorCode::FilesystemError),
                            "cannot write in " + where.string() + ": " + error.message()};
    }
    return std::nullopt;
}

}  // namespace kelo

#include "placement.hpp"

#include <algorithm>
#include <set>

#include "log.hpp"
#include "package.hpp"
#include "platform.hpp"
#include "writable.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

bool is_real_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A recorded file that is there, reached only through real folders: never through a folder
// that has been swapped for a link to somewhere else.
bool is_file_in_place(const fs::path& base, const std::string& file) {
    fs::path walk = base;
    for (const auto& part : fs::path(file).parent_path()) {
        walk /= part;
        if (!is_real_folder(walk)) return false;
    }
    return exists_no_follow(base / file) && !is_real_folder(base / file);
}

PlacementError failure_from(const std::error_code& ec, const std::string& message) {
    return {write_failure_code(ec, "INSTALL_FAILED"), message + ": " + ec.message()};
}

std::size_t depth(const std::string& relative) {
    return static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/'));
}

// Removes folders that are empty, deepest first; others are left alone.
void remove_empty_folders(const fs::path& base, std::vector<std::string> relatives) {
    std::stable_sort(relatives.begin(), relatives.end(),
                     [](const auto& a, const auto& b) { return depth(a) > depth(b); });
    for (const auto& rel : relatives) {
        std::error_code ec;
        if (is_real_folder(base / rel) && fs::is_empty(base / rel, ec) && !ec)
            fs::remove(base / rel, ec);
    }
}

void remove_if_empty(const fs::path& folder) {
    std::error_code ec;
    if (is_real_folder(folder) && fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

void remove_tree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) log::warn("cannot remove " + folder.string() + ": " + ec.message());
}

// Moves a file, making the folders it needs at its new place.
std::error_code move_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (!ec) fs::rename(from, to, ec);
    return ec;
}

// Checks that moving the staged files in changes nothing that is not the app's own.
std::optional<PlacementError> check_targets(const fs::path& app_dir, const UnpackedFiles& staged,
                                            const std::set<std::string>& owned_files) {
    if (exists_no_follow(app_dir) && !is_real_folder(app_dir))
        return PlacementError{"INSTALL_FAILED", app_dir.string() + " is in the way"};
    for (const auto& dir : staged.dirs) {
        if (exists_no_follow(app_dir / dir) && !is_real_folder(app_dir / dir))
            return PlacementError{"INSTALL_FAILED", (app_dir / dir).string() + " is in the way"};
    }
    for (const auto& file : staged.files) {
        const auto target = app_dir / file;
        if (exists_no_follow(target) && (is_real_folder(target) || owned_files.count(file) == 0))
            return PlacementError{"INSTALL_FAILED",
                                  target.string() + " exists and does not belong to the app"};
    }
    return std::nullopt;
}

}  // namespace

bool is_present(const InstalledApp& app) { return is_real_folder(app.path()); }

std::vector<fs::path> missing_location_dirs(const fs::path& location) {
    std::vector<fs::path> missing;
    for (auto p = location; !exists_no_follow(p) && p.has_relative_path(); p = p.parent_path())
        missing.insert(missing.begin(), p);
    return missing;
}

std::optional<PlacementError> stage_package(const fs::path& package, const std::string& version,
                                            Journal& j) {
    for (const auto& dir : j.createsLocationDirs) {
        std::error_code ec;
        fs::create_directory(dir, ec);
        if (ec) return failure_from(ec, "cannot create the install location " + dir.string());
    }
    if (!is_real_folder(j.location))
        return PlacementError{"INSTALL_FAILED",
                              "the install location is not a folder: " + j.location.string()};
    // Left over from an engine of a version that kept no journal.
    remove_tree(j.staging());
    remove_tree(j.backup());
    std::error_code ec;
    fs::create_directory(j.staging(), ec);
    if (ec) return failure_from(ec, "cannot create " + j.staging().string());

    UnpackedFiles staged;
    try {
        staged = unpack_package(package, j.staging());
    } catch (const PackageError& e) {
        const bool full = e.failure() == PackageFailure::NoSpace;
        return PlacementError{full ? "DISK_SPACE" : "INSTALL_FAILED", e.what()};
    }
    const auto app_dir = j.app_dir();
    std::set<std::string> owned;
    if (j.before) owned.insert(j.before->files.begin(), j.before->files.end());
    if (auto error = check_targets(app_dir, staged, owned)) return error;

    const std::set<std::string> old_dirs =
        j.before ? std::set<std::string>(j.before->dirs.begin(), j.before->dirs.end())
                 : std::set<std::string>{};
    InstalledApp after;
    after.version = version;
    after.location = j.location;
    after.folder = j.folder;
    after.installId = j.id;
    j.createsAppFolder = !exists_no_follow(app_dir);
    after.ownsFolder = j.createsAppFolder || (j.before && j.before->ownsFolder);
    j.createsDirs.clear();
    for (const auto& dir : staged.dirs) {
        if (!exists_no_follow(app_dir / dir)) {
            j.createsDirs.push_back(dir);
            after.dirs.push_back(dir);
        } else if (old_dirs.count(dir) != 0) {
            after.dirs.push_back(dir);
        }
    }
    after.files = staged.files;
    after.createdLocationDirs = j.before ? j.before->createdLocationDirs : j.createsLocationDirs;
    j.after = std::move(after);
    return std::nullopt;
}

std::optional<PlacementError> apply_placement(const Journal& j) {
    const auto app_dir = j.app_dir();
    std::error_code ec;
    if (j.createsAppFolder) {
        fs::create_directory(app_dir, ec);
        if (ec) return failure_from(ec, "cannot create " + app_dir.string());
    }
    for (const auto& dir : j.createsDirs) {
        fs::create_directory(app_dir / dir, ec);
        if (ec) return failure_from(ec, "cannot create " + (app_dir / dir).string());
    }
    // The old files go aside, not away: until the state names the new version, they are
    // the app, and taking the placement back puts them where they were.
    if (j.before) {
        for (const auto& file : j.before->files) {
            if (!is_file_in_place(app_dir, file)) continue;
            if (auto error = move_file(app_dir / file, j.backup() / file))
                return failure_from(error, "cannot move " + file + " aside");
        }
    }
    for (const auto& file : j.after->files) {
        // A rename within one volume: no copy, and nothing half written at the target.
        fs::rename(j.staging() / file, app_dir / file, ec);
        if (ec) return failure_from(ec, "cannot move " + file + " into " + app_dir.string());
    }
    // The moves reach the disk before the state file names the new version.
    platform::sync_folder(app_dir);
    for (const auto& dir : j.after->dirs) platform::sync_folder(app_dir / dir);
    platform::sync_folder(j.location);
    return std::nullopt;
}

void finish_placement(const Journal& j) {
    remove_tree(j.backup());
    remove_tree(j.staging());
    if (!j.before || !j.after) return;
    const std::set<std::string> kept(j.after->dirs.begin(), j.after->dirs.end());
    std::vector<std::string> dropped;
    for (const auto& dir : j.before->dirs)
        if (kept.count(dir) == 0) dropped.push_back(dir);
    remove_empty_folders(j.app_dir(), dropped);
}

std::optional<std::string> take_back_placement(const Journal& j) {
    const auto app_dir = j.app_dir();
    // New files first, all of them: a file still in the staging folder was never moved in,
    // so a repeated take-back never mistakes a restored old file for a new one.
    for (const auto& file : j.after->files) {
        if (exists_no_follow(j.staging() / file) || !is_file_in_place(app_dir, file)) continue;
        if (auto error = move_file(app_dir / file, j.staging() / file))
            return "cannot take back " + (app_dir / file).string() + ": " + error.message();
    }
    if (j.before) {
        for (const auto& file : j.before->files) {
            if (!exists_no_follow(j.backup() / file)) continue;
            if (auto error = move_file(j.backup() / file, app_dir / file))
                return "cannot restore " + (app_dir / file).string() + ": " + error.message();
        }
    }
    platform::sync_folder(app_dir);
    return std::nullopt;
}

void clear_placement(const Journal& j) {
    remove_tree(j.staging());
    remove_tree(j.backup());
    remove_empty_folders(j.app_dir(), j.createsDirs);
    if (j.createsAppFolder) remove_if_empty(j.app_dir());
    for (auto it = j.createsLocationDirs.rbegin(); it != j.createsLocationDirs.rend(); ++it)
        remove_if_empty(*it);
}

std::optional<std::string> remove_app(const InstalledApp& app) {
    const auto base = app.path();
    // Repeated after a stop, the app's folder may be gone already but not the location's.
    if (is_real_folder(base)) {
        for (const auto& file : app.files) {
            if (!is_file_in_place(base, file)) continue;
            std::error_code ec;
            fs::remove(base / file, ec);
            if (ec) return "cannot remove " + (base / file).string() + ": " + ec.message();
        }
        remove_empty_folders(base, app.dirs);
        if (app.ownsFolder) remove_if_empty(base);
    }
    for (auto it = app.createdLocationDirs.rbegin(); it != app.createdLocationDirs.rend(); ++it)
        remove_if_empty(*it);
    return std::nullopt;
}

}  // namespace kelo

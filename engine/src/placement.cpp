#include "placement.hpp"

#include <algorithm>
#include <set>

#include "log.hpp"
#include "package.hpp"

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

PlacementError failure_from(const std::error_code& ec, const std::string& message) {
    const bool full = ec == std::errc::no_space_on_device;
    return {full ? "DISK_SPACE" : "INSTALL_FAILED", message + ": " + ec.message()};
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

// Creates the install location and its missing parents; returns those it created, top first.
std::optional<PlacementError> make_location(const fs::path& location,
                                            std::vector<fs::path>& created) {
    std::vector<fs::path> missing;
    for (auto p = location; !exists_no_follow(p) && p.has_relative_path(); p = p.parent_path())
        missing.push_back(p);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code ec;
        fs::create_directory(*it, ec);
        if (ec) {
            for (auto done = created.rbegin(); done != created.rend(); ++done)
                remove_if_empty(*done);
            created.clear();
            return failure_from(ec, "cannot create the install location " + it->string());
        }
        created.push_back(*it);
    }
    std::error_code ec;
    if (!fs::is_directory(location, ec))
        return PlacementError{"INSTALL_FAILED",
                              "the install location is not a folder: " + location.string()};
    return std::nullopt;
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

std::optional<PlacementError> move_in(const fs::path& staging, const fs::path& app_dir,
                                      const UnpackedFiles& staged, const InstalledApp* current,
                                      InstalledApp& placed) {
    const std::set<std::string> old_dirs =
        current ? std::set<std::string>(current->dirs.begin(), current->dirs.end())
                : std::set<std::string>{};
    placed.ownsFolder = current != nullptr && current->ownsFolder;
    std::error_code ec;
    if (!exists_no_follow(app_dir)) {
        fs::create_directory(app_dir, ec);
        if (ec) return failure_from(ec, "cannot create " + app_dir.string());
        placed.ownsFolder = true;
    }
    placed.dirs.clear();
    for (const auto& dir : staged.dirs) {
        if (!exists_no_follow(app_dir / dir)) {
            fs::create_directory(app_dir / dir, ec);
            if (ec) return failure_from(ec, "cannot create " + (app_dir / dir).string());
            placed.dirs.push_back(dir);
        } else if (old_dirs.count(dir) != 0) {
            placed.dirs.push_back(dir);
        }
    }
    placed.files.clear();
    for (const auto& file : staged.files) {
        // A rename within one volume: no copy, and an old file is replaced in one step.
        fs::rename(staging / file, app_dir / file, ec);
        if (ec) return failure_from(ec, "cannot move " + file + " into " + app_dir.string());
        placed.files.push_back(file);
    }
    if (current != nullptr) {
        const std::set<std::string> kept(staged.files.begin(), staged.files.end());
        for (const auto& file : current->files) {
            if (kept.count(file) == 0 && !is_real_folder(app_dir / file))
                fs::remove(app_dir / file, ec);
        }
        std::vector<std::string> dropped;
        const std::set<std::string> kept_dirs(placed.dirs.begin(), placed.dirs.end());
        for (const auto& dir : current->dirs)
            if (kept_dirs.count(dir) == 0) dropped.push_back(dir);
        remove_empty_folders(app_dir, dropped);
    }
    return std::nullopt;
}

}  // namespace

bool is_present(const InstalledApp& app) { return is_real_folder(app.path()); }

std::optional<PlacementError> place_app(const Placement& p, InstalledApp& placed) {
    std::vector<fs::path> created;
    if (auto error = make_location(p.location, created)) return error;
    const auto undo_location = [&] {
        for (auto it = created.rbegin(); it != created.rend(); ++it) remove_if_empty(*it);
    };

    // Hidden and named after the app's folder, so that two apps never share one.
    const auto staging = p.location / ("." + p.folder + ".kelo-staging");
    std::error_code ec;
    fs::remove_all(staging, ec);  // left over from an engine that was stopped
    fs::create_directory(staging, ec);
    if (ec) {
        undo_location();
        return failure_from(ec, "cannot create " + staging.string());
    }
    const auto finish = [&](std::optional<PlacementError> error) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        if (error && p.current == nullptr) undo_location();
        return error;
    };

    UnpackedFiles staged;
    try {
        staged = unpack_package(p.package, staging);
    } catch (const PackageError& e) {
        const bool full = e.failure() == PackageFailure::NoSpace;
        return finish(PlacementError{full ? "DISK_SPACE" : "INSTALL_FAILED", e.what()});
    }
    const auto app_dir = p.location / p.folder;
    std::set<std::string> owned;
    if (p.current != nullptr) owned.insert(p.current->files.begin(), p.current->files.end());
    if (auto error = check_targets(app_dir, staged, owned)) return finish(error);

    placed.version = p.version;
    placed.location = p.location;
    placed.folder = p.folder;
    placed.createdLocationDirs = p.current ? p.current->createdLocationDirs : created;
    if (auto error = move_in(staging, app_dir, staged, p.current, placed)) {
        if (p.current == nullptr) {
            // Take back the part of a fresh install that was moved in already.
            if (auto undo = remove_app(placed)) log::warn(*undo);
        }
        return finish(error);
    }
    return finish(std::nullopt);
}

std::optional<std::string> remove_app(const InstalledApp& app) {
    const auto base = app.path();
    if (!is_real_folder(base)) return std::nullopt;
    for (const auto& file : app.files) {
        // Never through a folder that has been swapped for a link to somewhere else.
        bool inside = true;
        fs::path walk = base;
        const auto parent = fs::path(file).parent_path();
        for (const auto& part : parent) {
            walk /= part;
            inside = inside && is_real_folder(walk);
        }
        const auto target = base / file;
        if (!inside || !exists_no_follow(target) || is_real_folder(target)) continue;
        std::error_code ec;
        fs::remove(target, ec);
        if (ec) return "cannot remove " + target.string() + ": " + ec.message();
    }
    remove_empty_folders(base, app.dirs);
    if (app.ownsFolder) remove_if_empty(base);
    for (auto it = app.createdLocationDirs.rbegin(); it != app.createdLocationDirs.rend(); ++it)
        remove_if_empty(*it);
    return std::nullopt;
}

}  // namespace kelo

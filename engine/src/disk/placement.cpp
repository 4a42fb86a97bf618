#include "disk/placement.hpp"

#include <algorithm>
#include <set>

#include "disk/log.hpp"
#include "disk/writable.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"
#include "release/package.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

enum class MissingFolders { Keep, Make };

bool is_real_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The real folder that holds `file` (a relative path) below `base`, made where `missing`
// says so; nothing when a step is missing or not a real folder.
std::optional<RealFolder> holder_of(const RealFolder& base, const std::string& file,
                                    MissingFolders missing, std::error_code& ec) {
    const auto parent = fs::path(file).parent_path();
    return missing == MissingFolders::Make ? base.make(parent, ec) : base.sub(parent, ec);
}

std::string leaf(const std::string& file) { return fs::path(file).filename().string(); }

// A recorded file that is there, reached only through real folders: never through a folder
// that has been swapped for a link to somewhere else.
bool is_file_in_place(const RealFolder& base, const std::string& file) {
    std::error_code ec;
    const auto holder = holder_of(base, file, MissingFolders::Keep, ec);
    return holder && holder->kind(leaf(file)) == EntryKind::Other;
}

bool is_entry_there(const RealFolder& base, const std::string& file) {
    std::error_code ec;
    const auto holder = holder_of(base, file, MissingFolders::Keep, ec);
    return holder && holder->kind(leaf(file)) != EntryKind::Missing;
}

PlacementError failure_from(const std::error_code& ec, const std::string& message) {
    return {write_failure_code(ec, "INSTALL_FAILED"), message + ": " + ec.message()};
}

std::size_t depth(const std::string& relative) {
    return static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/'));
}

// Removes folders that are empty, deepest first; others are left alone.
void remove_empty_folders(const RealFolder& base, std::vector<std::string> relatives) {
    std::stable_sort(relatives.begin(), relatives.end(),
                     [](const auto& a, const auto& b) { return depth(a) > depth(b); });
    for (const auto& rel : relatives) {
        std::error_code ec;
        if (const auto holder = holder_of(base, rel, MissingFolders::Keep, ec))
            holder->remove_if_empty(leaf(rel));
    }
}

// For the location folders above the install location, which the user's system owns the
// paths to: removing an empty folder never follows a link at its last step.
void remove_if_empty(const fs::path& folder) {
    std::error_code ec;
    if (is_real_folder(folder) && fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

// Moves a file from one folder to the same relative place in another, making the folders
// it needs at its new place.
std::error_code move_file(const RealFolder& from, const std::string& file, const RealFolder& to) {
    std::error_code ec;
    const auto source = holder_of(from, file, MissingFolders::Keep, ec);
    if (!source) return ec;
    const auto target = holder_of(to, file, MissingFolders::Make, ec);
    if (!target) return ec;
    return move_entry(*source, leaf(file), *target, leaf(file));
}

std::string name_in_location(const fs::path& path) { return path.filename().string(); }

// The app's folder in the location as a real folder; nothing, with a log line, when it is
// a link or anything else, and nothing when it is missing unless `missing` makes it.
std::optional<RealFolder> app_folder(const RealFolder& location, const std::string& folder,
                                     MissingFolders missing) {
    const auto kind = location.kind(folder);
    if (kind == EntryKind::Missing && missing == MissingFolders::Keep) return std::nullopt;
    std::error_code ec;
    auto app = kind == EntryKind::Missing ? location.make(folder, ec) : location.sub(folder, ec);
    if (!app)
        log::warn("left as it is: " + (location.path() / folder).string() +
                  " is not a real folder (" + ec.message() + ")");
    return app;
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

std::optional<PlacementError> stage_package(const FileHandle& package,
                                            std::optional<std::int64_t> unpacked_limit,
                                            const std::string& version, Journal& j) {
    for (const auto& dir : j.createsLocationDirs) {
        std::error_code ec;
        fs::create_directory(dir, ec);
        if (ec) return failure_from(ec, "cannot create the install location " + dir.string());
    }
    std::error_code ec;
    const auto location = RealFolder::open(j.location, ec);
    if (!location)
        return PlacementError{"INSTALL_FAILED",
                              "the install location is not a folder: " + j.location.string()};
    // Left over from an engine of a version that kept no journal.
    location->remove_tree(name_in_location(j.staging()));
    location->remove_tree(name_in_location(j.backup()));
    if (!location->make(name_in_location(j.staging()), ec))
        return failure_from(ec, "cannot create " + j.staging().string());

    UnpackedFiles staged;
    try {
        staged = unpack_package(package, j.staging(), unpacked_limit);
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
    std::error_code ec;
    const auto location = RealFolder::open(j.location, ec);
    if (!location)
        return failure_from(ec, "cannot open the install location " + j.location.string());
    const auto app =
        j.createsAppFolder ? location->make(j.folder, ec) : location->sub(j.folder, ec);
    if (!app) return failure_from(ec, "cannot create " + j.app_dir().string());
    for (const auto& dir : j.createsDirs) {
        if (!app->make(dir, ec))
            return failure_from(ec, "cannot create " + (j.app_dir() / dir).string());
    }
    const auto staging = location->sub(name_in_location(j.staging()), ec);
    if (!staging) return failure_from(ec, "cannot open " + j.staging().string());
    // The old files go aside, not away: until the state names the new version, they are
    // the app, and taking the placement back puts them where they were.
    if (j.before) {
        std::optional<RealFolder> backup;
        for (const auto& file : j.before->files) {
            if (!is_file_in_place(*app, file)) continue;
            if (!backup) backup = location->make(name_in_location(j.backup()), ec);
            if (!backup) return failure_from(ec, "cannot create " + j.backup().string());
            if (auto error = move_file(*app, file, *backup))
                return failure_from(error, "cannot move " + file + " aside");
        }
    }
    for (const auto& file : j.after->files) {
        // A rename within one volume: no copy, and nothing half written at the target.
        const auto source = holder_of(*staging, file, MissingFolders::Keep, ec);
        const auto target = source ? holder_of(*app, file, MissingFolders::Keep, ec) : std::nullopt;
        if (target) ec = move_entry(*source, leaf(file), *target, leaf(file));
        if (ec) return failure_from(ec, "cannot move " + file + " into " + j.app_dir().string());
    }
    // The moves reach the disk before the state file names the new version.
    app->sync();
    for (const auto& dir : j.after->dirs)
        if (const auto sub = app->sub(dir, ec)) sub->sync();
    location->sync();
    return std::nullopt;
}

void finish_placement(const Journal& j) {
    const auto location = open_real_folder_or_log(j.location, j.app);
    if (!location) return;
    location->remove_tree(name_in_location(j.backup()));
    location->remove_tree(name_in_location(j.staging()));
    if (!j.before || !j.after) return;
    const std::set<std::string> kept(j.after->dirs.begin(), j.after->dirs.end());
    std::vector<std::string> dropped;
    for (const auto& dir : j.before->dirs)
        if (kept.count(dir) == 0) dropped.push_back(dir);
    if (const auto app = app_folder(*location, j.folder, MissingFolders::Keep))
        remove_empty_folders(*app, dropped);
}

std::optional<std::string> take_back_placement(const Journal& j) {
    // Nothing of the placement can be where the location is not a real folder.
    const auto location = open_real_folder_or_log(j.location, j.app);
    if (!location) return std::nullopt;
    std::optional<RealFolder> app;
    if (location->kind(j.folder) != EntryKind::Missing) {
        app = app_folder(*location, j.folder, MissingFolders::Keep);
        // The app's folder swapped for a link: what is behind it is not the engine's.
        if (!app) return std::nullopt;
    }
    std::error_code ec;
    // New files first, all of them: a file still in the staging folder was never moved in,
    // so a repeated take-back never mistakes a restored old file for a new one.
    std::optional<RealFolder> staging = location->sub(name_in_location(j.staging()), ec);
    for (const auto& file : app ? j.after->files : std::vector<std::string>{}) {
        if ((staging && is_entry_there(*staging, file)) || !is_file_in_place(*app, file)) continue;
        if (!staging) staging = location->make(name_in_location(j.staging()), ec);
        if (!staging) return "cannot create " + j.staging().string() + ": " + ec.message();
        if (auto error = move_file(*app, file, *staging))
            return "cannot take back " + (j.app_dir() / file).string() + ": " + error.message();
    }
    if (j.before) {
        const auto backup = location->sub(name_in_location(j.backup()), ec);
        for (const auto& file : j.before->files) {
            if (!backup || !is_entry_there(*backup, file)) continue;
            if (!app) app = app_folder(*location, j.folder, MissingFolders::Make);
            if (!app) return "cannot restore " + j.app_dir().string() + ": not a real folder";
            if (auto error = move_file(*backup, file, *app))
                return "cannot restore " + (j.app_dir() / file).string() + ": " + error.message();
        }
    }
    if (app) app->sync();
    return std::nullopt;
}

void clear_placement(const Journal& j) {
    if (const auto location = open_real_folder_or_log(j.location, j.app)) {
        location->remove_tree(name_in_location(j.staging()));
        location->remove_tree(name_in_location(j.backup()));
        if (const auto app = app_folder(*location, j.folder, MissingFolders::Keep))
            remove_empty_folders(*app, j.createsDirs);
        if (j.createsAppFolder) location->remove_if_empty(j.folder);
    }
    for (auto it = j.createsLocationDirs.rbegin(); it != j.createsLocationDirs.rend(); ++it)
        remove_if_empty(*it);
}

std::optional<std::string> remove_app(const InstalledApp& app) {
    // Repeated after a stop, the app's folder may be gone already but not the location's.
    const auto location = open_real_folder_or_log(app.location, app.folder);
    const auto base =
        location ? app_folder(*location, app.folder, MissingFolders::Keep) : std::nullopt;
    if (base) {
        for (const auto& file : app.files) {
            std::error_code ec;
            const auto holder = holder_of(*base, file, MissingFolders::Keep, ec);
            if (!holder || holder->kind(leaf(file)) != EntryKind::Other) continue;
            if (auto error = holder->remove_file(leaf(file)))
                return "cannot remove " + (app.path() / file).string() + ": " + error.message();
        }
        remove_empty_folders(*base, app.dirs);
        if (app.ownsFolder) location->remove_if_empty(app.folder);
    }
    for (auto it = app.createdLocationDirs.rbegin(); it != app.createdLocationDirs.rend(); ++it)
        remove_if_empty(*it);
    return std::nullopt;
}

}  // namespace kelo

// Where the engine keeps its things, and the path checks that keep it inside them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

// The data folder: state, download cache, logs, exported log bundles and, by default, the
// installed apps. Nothing outside it and the install location of a run is ever written.
struct DataFolder {
    std::filesystem::path root;

    [[nodiscard]] std::filesystem::path state_file() const { return root / "state.json"; }
    [[nodiscard]] std::filesystem::path state_lock() const { return root / "state.lock"; }
    [[nodiscard]] std::filesystem::path locks() const { return root / "locks"; }
    [[nodiscard]] std::filesystem::path app_lock(const std::string& app) const {
        return locks() / (app + ".lock");
    }
    [[nodiscard]] std::filesystem::path journals() const { return root / "journal"; }
    [[nodiscard]] std::filesystem::path cache() const { return root / "cache"; }
    [[nodiscard]] std::filesystem::path logs() const { return root / "logs"; }
    [[nodiscard]] std::filesystem::path log_file() const { return logs() / "engine.log"; }
    [[nodiscard]] std::filesystem::path exports() const { return root / "exports"; }
    // The plan and progress of every run that goes on now, with its lock.
    [[nodiscard]] std::filesystem::path runs() const { return root / "runs"; }
    // The newest verified release metadata: the root and the catalogue.
    [[nodiscard]] std::filesystem::path metadata() const { return root / "metadata"; }
    [[nodiscard]] std::filesystem::path default_install_location() const { return root / "apps"; }
};

// $KELO_ENGINE_HOME when set, else ~/.local/share/kelo-office-installer; always absolute.
[[nodiscard]] DataFolder data_folder_from_environment();

// The folder shipped with the engine: the release folder it installs from by default, and the
// root it trusts. Found from where the engine runs, so one build serves the build tree and the
// package (see shipped_folder_of).
[[nodiscard]] std::filesystem::path shipped_folder();
// share/kelo-office-installer of the prefix the engine in `engine_folder` belongs to: the
// folder above it (build/bin), or two above when it is an install's private folder
// (/usr/lib/kelo-office-installer).
[[nodiscard]] std::filesystem::path shipped_folder_of(const std::filesystem::path& engine_folder);

// $KELO_ENGINE_CATALOG: a local, unsigned catalogue file chosen by whoever starts the engine
// (development and tests), used instead of a release source; ignored (with a log line) by
// an engine not built for development.
[[nodiscard]] std::optional<std::filesystem::path> catalog_override_from_environment();

// A path inside a folder, as written in an archive or the state file: relative, plain
// components only. Returns it normalised ("a/b", no "./", no trailing slash), or nothing
// when it is absolute, empty or climbs out with "..".
[[nodiscard]] std::optional<std::string> safe_relative_path(std::string_view raw);

// An absolute, lexically normal form of a location typed by a user.
[[nodiscard]] std::filesystem::path absolute_location(const std::filesystem::path& location);

// The folder an install location names, links resolved: a location that is itself a link
// (to another disk, say) is the folder it points to. The part that does not exist yet is
// kept as written.
[[nodiscard]] std::filesystem::path resolved_location(const std::filesystem::path& location);

// The nearest folder at or above the path that exists (the root at worst).
[[nodiscard]] std::filesystem::path nearest_existing(const std::filesystem::path& path);

}  // namespace kelo

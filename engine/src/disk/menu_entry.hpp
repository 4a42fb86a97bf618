// The desktop's menu entry of an installed app: an XDG desktop entry for the current user
// (`$XDG_DATA_HOME/applications`, by default `~/.local/share/applications`) that starts the
// app's launcher, so that the app appears in the application menu and the file manager
// (and the installer's Open) launches it. It is made, replaced and removed as part of the
// app's change (transaction.cpp), so a stop at any point leaves no entry without its app.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "disk/state.hpp"

namespace kelo {

// Where the current user's menu entries live; empty when neither XDG_DATA_HOME (absolute)
// nor a home folder is known.
[[nodiscard]] std::filesystem::path menu_folder();

// The entry an install of the app would make: "com.kelo.office.<id>.desktop" in the menu
// folder, when the record has a launcher ("kelo-<id>" at the top of the app's folder) whose
// path holds no "%" and no control character; empty otherwise.
[[nodiscard]] std::filesystem::path planned_menu_entry(const std::string& app,
                                                       const InstalledApp& record);

// Only such a path is ever written or removed: this app's entry in a folder "applications".
[[nodiscard]] bool is_menu_entry_path(const std::string& app, const std::filesystem::path& path);

// The entry's text (Desktop Entry Specification 1.5): the name of the app's folder, and its
// launcher quoted and escaped so that any folder name arrives as one argument, unchanged.
[[nodiscard]] std::string menu_entry_text(const std::string& app, const InstalledApp& record);

// Writes record.menuEntry whole (replaced in one step and flushed). Throws std::system_error.
void write_menu_entry(const std::string& app, const InstalledApp& record);

// Removes the entry and what a writer stopped half-way left beside it; one that is not
// there is fine. The caller holds the app's lock. Returns a message on failure.
[[nodiscard]] std::optional<std::string> remove_menu_entry(const std::filesystem::path& entry);

// What the desktop launches the app by: its menu entry while it is there, else its folder.
[[nodiscard]] std::filesystem::path launch_path(const InstalledApp& record);

}  // namespace kelo

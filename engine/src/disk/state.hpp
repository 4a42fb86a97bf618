// What is installed: the state file in the data folder, shared by every engine process.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelo {

struct InstalledApp {
    std::string version;
    std::filesystem::path location;  // absolute install location
    std::string folder;              // the app's folder inside the location
    bool ownsFolder = false;         // the install created that folder
    std::vector<std::string> files;  // created files, relative to the app's folder
    std::vector<std::string> dirs;   // created folders, relative to the app's folder
    // Folders of the install location that did not exist before, deepest last.
    std::vector<std::filesystem::path> createdLocationDirs;
    // Names the placement that wrote this record; its journal carries the same name, so a
    // recovery can tell whether that placement reached the state file. Empty in records
    // written before journals existed.
    std::string installId;
    // The desktop's menu entry the install made for the app (menu_entry.hpp); empty when
    // it made none.
    std::filesystem::path menuEntry;

    [[nodiscard]] std::filesystem::path path() const { return location / folder; }
};

struct State {
    std::map<std::string, InstalledApp> apps;
};

class StateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Drops an app from the state. Folders its install made for the location, which another
// app there still uses, pass to that app, so the last one out removes them.
void forget_app(State& state, const std::string& app);

// One app's record as the state file and the journals hold it. Reading checks the shape and
// that every path stays where uninstalling may delete; throws StateError otherwise.
[[nodiscard]] nlohmann::json installed_app_to_json(const InstalledApp& app);
[[nodiscard]] InstalledApp installed_app_from_json(const std::string& id,
                                                   const nlohmann::json& value);

// A missing file is an empty state. An unreadable one, or one of the wrong shape, throws: it
// is never silently replaced, since it is the only record of which files belong to which app.
[[nodiscard]] State read_state(const std::filesystem::path& file);

// Replaces the file in one step (replace_file_durably): a reader (or a crash) sees either
// the old state or the new one, never a part. Throws StateError.
void write_state(const std::filesystem::path& file, const State& state);

// Read-modify-write under the data folder's state lock.
class StateStore {
  public:
    StateStore(std::filesystem::path file, std::filesystem::path lock)
        : file_(std::move(file)), lock_(std::move(lock)) {}

    [[nodiscard]] State read() const;

    // Applies the change to the current state and saves it; returns the saved state.
    State update(const std::function<void(State&)>& change) const;

  private:
    std::filesystem::path file_;
    std::filesystem::path lock_;
};

}  // namespace kelo

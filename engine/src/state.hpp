// What is installed: the state file in the data folder, shared by every engine process.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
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

    [[nodiscard]] std::filesystem::path path() const { return location / folder; }
};

struct State {
    std::map<std::string, InstalledApp> apps;
};

class StateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A missing file is an empty state. An unreadable or damaged one throws: it is never
// silently replaced, since it is the only record of which files belong to which app.
[[nodiscard]] State read_state(const std::filesystem::path& file);

// Writes a new file beside the old one and renames it over it, so a reader (or a crash)
// sees either the old state or the new one, never a part. Throws StateError.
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

// The journal of an app's unfinished change: what a placement or a removal is about to do
// to the install location, written to the disk before the first change there, so that an
// engine stopped at any point (killed, power lost) can be finished or taken back by the next.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk/state.hpp"

namespace kelo {

enum class JournalAction { Place, Remove };

// How far a placement has come. Each phase is on the disk before its first step.
enum class JournalPhase {
    Staging,  // the location folders and the staging folder are being made and filled
    Placing,  // files move: the old ones aside into the backup folder, the new ones in
    Undoing,  // the moves have been taken back; only the staging leftovers remain to go
};

struct Journal {
    std::string app;
    JournalAction action = JournalAction::Place;
    JournalPhase phase = JournalPhase::Staging;
    // Place: the installId of the new record; the change is committed once the state file
    // holds a record of this app with it.
    std::string id;
    std::filesystem::path location;                          // absolute install location
    std::string folder;                                      // the app's folder inside it
    std::vector<std::filesystem::path> createsLocationDirs;  // missing before, top first
    bool createsAppFolder = false;                           // set from Placing on
    std::vector<std::string> createsDirs;  // folders of the app's folder made new, parents first
    std::optional<InstalledApp> before;    // the copy being replaced or removed
    std::optional<InstalledApp> after;     // Place, from Placing on: the record once committed

    [[nodiscard]] std::filesystem::path app_dir() const { return location / folder; }
    // Hidden and named after the app's folder, so that two apps never share one; beside
    // the app's folder, so that moving files between them is a rename on one volume.
    [[nodiscard]] std::filesystem::path staging() const {
        return location / ("." + folder + ".kelo-staging");
    }
    [[nodiscard]] std::filesystem::path backup() const {
        return location / ("." + folder + ".kelo-backup");
    }
};

class JournalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A fresh name for one placement.
[[nodiscard]] std::string new_install_id();

// One journal file per app in a folder of the data folder. Only the engine holding the
// app's lock reads or writes that app's journal.
class JournalStore {
  public:
    explicit JournalStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Replaces the app's journal durably (file and folder flushed). Throws JournalError.
    void write(const Journal& journal) const;
    // Nothing when the app has no journal; throws JournalError when it cannot be read or
    // names paths that a recovery could not safely touch.
    [[nodiscard]] std::optional<Journal> read(const std::string& app) const;
    // Throws JournalError.
    void remove(const std::string& app) const;
    // Ids of the apps that have a journal, or what is left of one.
    [[nodiscard]] std::vector<std::string> apps() const;

  private:
    [[nodiscard]] std::filesystem::path file(const std::string& app) const {
        return folder_ / (app + ".json");
    }
    std::filesystem::path folder_;
};

}  // namespace kelo

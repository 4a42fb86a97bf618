// Changes of an installed app that survive a stop at any point. Each one writes the app's
// journal before it touches the install location, does its file work, commits the new
// state with one atomic replace of the state file, and then removes the journal. The
// next engine that takes the app's lock finds an unfinished journal and settles it: a
// placement that reached the state file is finished, any other taken back; a removal is
// carried to its end. So an interrupted update leaves the old version whole or the new one
// whole, and no file ends up in the install location without the state knowing it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "disk/journal.hpp"
#include "disk/paths.hpp"
#include "disk/placement.hpp"
#include "disk/state.hpp"
#include "platform/real_folder.hpp"

namespace kelo {

struct PlaceRequest {
    std::string app;
    const FileHandle& package;       // the verified archive, as it was hashed
    std::filesystem::path location;  // absolute install location
    std::string folder;              // the app's folder inside it
    std::string version;
    // The signed unpacked size: an unpack that passes it stops (a bomb fills no disk).
    std::optional<std::int64_t> unpackedLimit;
    const InstalledApp* current = nullptr;  // the copy being updated, if any
    StagingFill fill;  // when set, fills the staging folder instead of unpacking `package`
};

// Every method expects the caller to hold the app's lock.
class AppChanges {
  public:
    explicit AppChanges(const DataFolder& data);

    // Installs or updates an app. On failure everything is taken back: the location is as
    // before, the current copy whole.
    [[nodiscard]] std::optional<PlacementError> place(const PlaceRequest& request,
                                                      InstalledApp& placed) const;

    // Removes an app's recorded files and drops it from the state. Returns a message on
    // failure; the app then stays recorded with what is left of it.
    [[nodiscard]] std::optional<std::string> remove(const std::string& app,
                                                    const InstalledApp& installed) const;

    // Settles the app's unfinished change, if any, and removes the app's downloads left by
    // a stopped engine. Returns a message when the change cannot be settled (the journal is
    // then kept for a later try).
    [[nodiscard]] std::optional<std::string> recover(const std::string& app) const;

  private:
    [[nodiscard]] std::optional<std::string> take_back(Journal journal) const;
    [[nodiscard]] std::optional<std::string> finish_removal(const Journal& journal) const;

    DataFolder data_;
    JournalStore journals_;
    StateStore store_;
};

// Settles the unfinished changes of every app that no other engine is working on; an app
// whose lock is taken is left to the engine that holds it. Problems are logged.
void recover_unfinished(const DataFolder& data);

// The data folder's download cache as the real folder the engine made; nothing when it is
// missing, and nothing (with a log line) when a link or anything else is in its place.
[[nodiscard]] std::optional<RealFolder> download_cache(const DataFolder& data);

}  // namespace kelo

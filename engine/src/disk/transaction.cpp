#include "disk/transaction.hpp"

#include <set>
#include <system_error>
#include <vector>

#include "disk/durable_file.hpp"
#include "disk/log.hpp"
#include "disk/menu_entry.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"
#include "release/catalog.hpp"
#include "release/download.hpp"
#include "release/package.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

// Downloads are named "<id>@<version>.part"; "@" appears in no id or version.
std::string download_owner(const std::string& name) {
    const auto at = name.find('@');
    return at == std::string::npos ? std::string{} : name.substr(0, at);
}

// A part file with its resume record ("<part>.resume") is kept: the next download of that
// version goes on from the length the record vouches for.
bool is_resumable(const fs::path& file) {
    std::error_code ec;
    if (file.extension() == ".part") return fs::is_regular_file(resume_record_of(file), ec);
    if (file.extension() == ".resume")
        return fs::is_regular_file(file.parent_path() / file.stem(), ec);
    return false;
}

void remove_downloads(const DataFolder& data, const std::string& app) {
    const auto cache = download_cache(data);
    if (!cache) return;
    for (const auto& name : cache->names())
        if (download_owner(name) == app && cache->kind(name) == EntryKind::Other &&
            !is_resumable(cache->path() / name))
            if (auto error = cache->remove_file(name))
                log::warn("cannot remove " + (cache->path() / name).string() + ": " +
                          error.message());
}

bool same_record(const InstalledApp& a, const InstalledApp& b) {
    return installed_app_to_json(a) == installed_app_to_json(b);
}

// Before the commit: the old version's entry back as it was, or the new one gone. Can be
// repeated.
std::optional<std::string> take_back_menu_entry(const Journal& journal) {
    const auto made = journal.after ? journal.after->menuEntry : fs::path();
    const auto old = journal.before ? journal.before->menuEntry : fs::path();
    if (!old.empty()) {
        try {
            write_menu_entry(journal.app, *journal.before);
        } catch (const std::system_error& e) {
            return e.what();
        }
    }
    if (made.empty() || made == old) return std::nullopt;
    return remove_menu_entry(made);
}

// After the commit: an entry of the old version that the new one no longer has goes.
void tidy_menu_entry(const Journal& journal) {
    if (!journal.before || journal.before->menuEntry.empty() || !journal.after ||
        journal.after->menuEntry == journal.before->menuEntry)
        return;
    if (auto error = remove_menu_entry(journal.before->menuEntry)) log::warn(*error);
}

}  // namespace

std::optional<RealFolder> download_cache(const DataFolder& data) {
    return open_engine_folder(data.root, data.cache().filename().string());
}

AppChanges::AppChanges(const DataFolder& data)
    : data_(data), journals_(data.journals()), store_(data.state_file(), data.state_lock()) {}

std::optional<PlacementError> AppChanges::place(const PlaceRequest& request,
                                                InstalledApp& placed) const {
    Journal journal;
    journal.app = request.app;
    journal.action = JournalAction::Place;
    journal.phase = JournalPhase::Staging;
    journal.id = new_install_id();
    journal.location = request.location;
    journal.folder = request.folder;
    journal.createsLocationDirs = missing_location_dirs(request.location);
    if (request.current != nullptr) journal.before = *request.current;
    try {
        journals_.write(journal);
    } catch (const JournalError& e) {
        return PlacementError{ErrorCode::InstallFailed, e.what()};
    }
    const auto fail = [&](PlacementError error) {
        if (auto stuck = take_back(journal))
            log::error(request.app + ": the change stays to be taken back later: " + *stuck);
        return error;
    };
    const StagingFill unpack = [&](const fs::path& staging) {
        return unpack_package(request.package, staging, request.unpackedLimit);
    };
    if (auto error = stage_package(request.fill ? request.fill : unpack, request.version, journal))
        return fail(*error);
    // In the plan before it is made: a take-back removes it (or puts back the old one's).
    journal.after->menuEntry = planned_menu_entry(request.app, *journal.after);
    journal.phase = JournalPhase::Placing;
    try {
        journals_.write(journal);
    } catch (const JournalError& e) {
        journal.phase = JournalPhase::Staging;
        return fail({ErrorCode::InstallFailed, e.what()});
    }
    if (auto error = apply_placement(journal)) return fail(*error);
    if (!journal.after->menuEntry.empty()) {
        try {
            write_menu_entry(request.app, *journal.after);
        } catch (const std::system_error& e) {
            // The app works without it; the desktop then opens its folder instead.
            log::warn(request.app + ": no menu entry: " + e.what());
            journal.after->menuEntry.clear();
            if (auto error = remove_menu_entry(planned_menu_entry(request.app, *journal.after)))
                log::warn(*error);
        }
    }
    try {
        store_.update([&](State& s) { s.apps[request.app] = *journal.after; });
    } catch (const StateError& e) {
        return fail({ErrorCode::InstallFailed,
                     std::string("the install could not be recorded: ") + e.what()});
    }
    // Committed: what is left is tidying, which the next engine repeats if this one stops.
    finish_placement(journal);
    tidy_menu_entry(journal);
    try {
        journals_.remove(request.app);
    } catch (const JournalError& e) {
        log::warn(e.what());
    }
    placed = *journal.after;
    return std::nullopt;
}

std::optional<std::string> AppChanges::take_back(Journal journal) const {
    if (journal.phase == JournalPhase::Placing) {
        if (auto error = take_back_placement(journal)) return error;
        journal.phase = JournalPhase::Undoing;
        try {
            journals_.write(journal);
        } catch (const JournalError& e) {
            return e.what();
        }
    }
    if (auto error = take_back_menu_entry(journal)) return error;
    clear_placement(journal);
    try {
        journals_.remove(journal.app);
    } catch (const JournalError& e) {
        return e.what();
    }
    return std::nullopt;
}

std::optional<std::string> AppChanges::remove(const std::string& app,
                                              const InstalledApp& installed) const {
    Journal journal;
    journal.app = app;
    journal.action = JournalAction::Remove;
    journal.id = installed.installId;
    journal.location = installed.location;
    journal.folder = installed.folder;
    journal.before = installed;
    try {
        journals_.write(journal);
    } catch (const JournalError& e) {
        return e.what();
    }
    return finish_removal(journal);
}

std::optional<std::string> AppChanges::finish_removal(const Journal& journal) const {
    const auto& app = journal.app;
    // The entry first: the menu never offers an app whose files are going.
    auto error = remove_menu_entry(journal.before->menuEntry);
    if (!error) error = remove_app(*journal.before);
    if (error) {
        // The app stays recorded, so a later uninstall removes the rest.
        try {
            journals_.remove(app);
        } catch (const JournalError& e) {
            log::warn(e.what());
        }
        return error;
    }
    try {
        store_.update([&](State& s) {
            const auto found = s.apps.find(app);
            if (found != s.apps.end() && same_record(found->second, *journal.before))
                forget_app(s, app);
        });
        journals_.remove(app);
    } catch (const StateError& e) {
        return e.what();
    } catch (const JournalError& e) {
        return e.what();
    }
    return std::nullopt;
}

std::optional<std::string> AppChanges::recover(const std::string& app) const {
    // This app's lock is ours: a download of it in the cache belongs to a stopped engine.
    remove_downloads(data_, app);
    std::optional<Journal> journal;
    try {
        journal = journals_.read(app);
    } catch (const JournalError& e) {
        return e.what();
    }
    if (!journal) return std::nullopt;
    State state;
    try {
        state = store_.read();
    } catch (const StateError& e) {
        return std::string("cannot tell whether a stopped change was recorded: ") + e.what();
    }
    const auto found = state.apps.find(app);
    const InstalledApp* recorded = found != state.apps.end() ? &found->second : nullptr;
    // A journal is acted on only as far as the state file, or what the journal's own first
    // phase left on the disk, vouches for it: one planted in the data folder must not make
    // the engine move or delete the files of a folder no install of it recorded.
    const bool before_recorded =
        journal->before && recorded != nullptr && same_record(*recorded, *journal->before);
    if (journal->action == JournalAction::Remove) {
        if (!before_recorded) {
            // Either the removal got as far as the state file, or it is no removal of ours.
            log::info(app + ": a removal journal the state does not record is dropped");
            try {
                journals_.remove(app);
            } catch (const JournalError& e) {
                return e.what();
            }
            return std::nullopt;
        }
        log::info(app + ": finishing a removal that was stopped");
        return finish_removal(*journal);
    }
    if (journal->phase == JournalPhase::Placing) {
        if (recorded != nullptr && recorded->installId == journal->id) {
            log::info(app + ": tidying up after an install that was recorded before it stopped");
            finish_placement(*journal);
            tidy_menu_entry(*journal);
            try {
                journals_.remove(app);
            } catch (const JournalError& e) {
                return e.what();
            }
            return std::nullopt;
        }
    }
    // Files were moved only once the engine had staged them in its own hidden folder beside
    // the app's, and only over a copy the state recorded.
    if (journal->phase == JournalPhase::Placing) {
        const auto location = open_real_folder_or_log(journal->location, app);
        const bool staged =
            location && location->kind(journal->staging().filename().string()) == EntryKind::Folder;
        if (!staged || (journal->before && !before_recorded)) {
            log::warn(app + ": a journal the state and the disk do not vouch for is dropped; " +
                      "nothing it names is moved");
            journal->phase = JournalPhase::Undoing;
        }
    }
    log::info(app + ": taking back an install that was stopped");
    return take_back(*journal);
}

void recover_unfinished(const DataFolder& data) {
    std::error_code ec;
    for (fs::directory_iterator it(data.root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(data.state_file().filename().string() + ".tmp-",
                                                 0) != 0)
            continue;
        // Left by a writer of the state that was stopped: every writer holds the state lock.
        try {
            const auto lock =
                platform::FileLock::acquire(data.state_lock(), platform::FileLock::Mode::Exclusive);
            remove_stale_temporaries(data.state_file());
        } catch (const std::system_error& e) {
            log::error(e.what());
        }
        break;
    }
    std::set<std::string> apps;
    for (const auto& app : JournalStore(data.journals()).apps()) apps.insert(app);
    if (const auto cache = download_cache(data))
        for (const auto& name : cache->names())
            if (const auto owner = download_owner(name); is_valid_app_id(owner)) apps.insert(owner);
    if (apps.empty()) return;
    fs::create_directories(data.locks(), ec);
    const AppChanges changes(data);
    for (const auto& app : apps) {
        try {
            const auto lock = platform::FileLock::try_acquire(data.app_lock(app),
                                                              platform::FileLock::Mode::Exclusive);
            if (!lock) continue;  // another engine works on it and settles it itself
            if (auto error = changes.recover(app)) log::error(app + ": " + *error);
        } catch (const std::system_error& e) {
            log::error(e.what());
        }
    }
}

}  // namespace kelo

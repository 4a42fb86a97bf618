/*
 * Holds the record of installed apps as JSON text and checks it on the way back in. A read goes
 * from the file's bytes through one document to one record per app, and the first bad field ends
 * it with a StateError, so no partly read state reaches a caller. Changes run through
 * StateStore::update, which keeps one exclusive lock across reading, changing and writing; plain
 * reads take no lock and rely on the file being replaced in one step.
 */
#include "disk/state.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "disk/durable_file.hpp"
#include "disk/menu_entry.hpp"
#include "disk/paths.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"
#include "protocol/bounded_json.hpp"
#include "release/catalog.hpp"

namespace kelo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Written into every state file and the only value read_state accepts, so raising it makes files
// already on disk unreadable unless the reader also learns the old number.
constexpr int kFormat = 1;

// The kind must match exactly, with no conversion. The result refers into `object`, so it is valid
// only while that JSON value lives.
const json& member(const json& object, const char* name, json::value_t type,
                   const std::string& where) {
    const auto found = object.find(name);
    if (found == object.end() || found->type() != type)
        throw StateError("state file: \"" + std::string(name) +
                         "\" missing or of the wrong kind for " + where);
    return *found;
}

std::vector<std::string> relative_list(const json& value, const std::string& where) {
    std::vector<std::string> list;
    for (const auto& item : value) {
        // Uninstall deletes what is listed here: nothing may point outside the app's folder.
        const auto safe =
            item.is_string() ? safe_relative_path(item.get<std::string>()) : std::nullopt;
        // A path that safe_relative_path would change is refused, not corrected: the list must
        // already hold the exact form it returns.
        if (!safe || *safe != item.get<std::string>())
            throw StateError("state file: unsafe path listed for " + where);
        list.push_back(*safe);
    }
    return list;
}

}  // namespace

// The location folders go to the first remaining app, in id order, with the same location and no
// list of its own. If one app made /opt and /opt/tools and a second lives in /opt/tools,
// forgetting the first gives the second both folders.
void forget_app(State& state, const std::string& app) {
    const auto found = state.apps.find(app);
    if (found == state.apps.end()) return;
    // A copy, because the erase below ends the life of what `found` points to.
    const auto gone = found->second;
    state.apps.erase(found);
    for (auto& [id, other] : state.apps) {
        if (other.location == gone.location && other.createdLocationDirs.empty()) {
            other.createdLocationDirs = gone.createdLocationDirs;
            break;
        }
    }
}

// Recovery compares two records by this output (same_record in transaction.cpp), so a field left
// out here is neither saved nor noticed as a difference.
json installed_app_to_json(const InstalledApp& app) {
    json locations = json::array();
    for (const auto& dir : app.createdLocationDirs) locations.push_back(dir.string());
    json record{{"version", app.version},
                {"location", app.location.string()},
                {"folder", app.folder},
                {"ownsFolder", app.ownsFolder},
                {"files", app.files},
                {"dirs", app.dirs},
                {"createdLocationDirs", locations},
                {"installId", app.installId}};
    // Left out when empty, since the reader checks a menuEntry that is present as a path.
    if (!app.menuEntry.empty()) record["menuEntry"] = app.menuEntry.string();
    return record;
}

InstalledApp installed_app_from_json(const std::string& id, const json& value) {
    using Kind = json::value_t;
    if (!value.is_object())
        throw StateError("state file: the record of " + id + " is not an object");
    InstalledApp app;
    app.version = member(value, "version", Kind::string, id).get<std::string>();
    app.location = member(value, "location", Kind::string, id).get<std::string>();
    app.folder = member(value, "folder", Kind::string, id).get<std::string>();
    app.ownsFolder = member(value, "ownsFolder", Kind::boolean, id).get<bool>();
    app.files = relative_list(member(value, "files", Kind::array, id), id);
    app.dirs = relative_list(member(value, "dirs", Kind::array, id), id);
    for (const auto& dir : member(value, "createdLocationDirs", Kind::array, id)) {
        if (!dir.is_string())
            throw StateError("state file: unsafe location folder recorded for " + id);
        app.createdLocationDirs.emplace_back(dir.get<std::string>());
    }
    // Written by every placement since journals exist; older records have none.
    if (value.contains("installId"))
        app.installId = member(value, "installId", Kind::string, id).get<std::string>();
    if (value.contains("menuEntry")) {
        app.menuEntry = member(value, "menuEntry", Kind::string, id).get<std::string>();
        // Uninstall deletes it: only this app's own entry in a menu folder.
        if (!is_menu_entry_path(id, app.menuEntry))
            throw StateError("state file: unsafe menu entry recorded for " + id);
    }
    if (app.version.empty()) throw StateError("state file: no version recorded for " + id);
    const bool folder_ok = safe_relative_path(app.folder).value_or("") == app.folder &&
                           app.folder.find('/') == std::string::npos;
    if (!app.location.is_absolute() || !folder_ok)
        throw StateError("state file: unsafe location recorded for " + id);
    for (const auto& dir : app.createdLocationDirs) {
        // Only the install location itself and folders above it may be listed.
        const auto rel = app.location.lexically_relative(dir);
        // With location /opt/tools, the folder /opt gives "tools" and /opt/tools gives ".", both
        // accepted; /opt/other gives "../tools" and is refused. The empty test must come before
        // begin() is dereferenced.
        if (!dir.is_absolute() || rel.empty() || *rel.begin() == "..")
            throw StateError("state file: unsafe location folder recorded for " + id);
    }
    return app;
}

// Far more than any number of apps needs.
constexpr std::size_t kStateLimit = 16 << 20;

State read_state(const fs::path& file) {
    // Never through a link: a state file that is one is refused, not read.
    std::string text;
    std::error_code ec;
    if (!read_real_file(file, text, kStateLimit, ec)) {
        // Only a missing file counts as empty. Treating another read error the same way would let
        // the next update write a nearly empty state over the real one.
        if (ec == std::errc::no_such_file_or_directory) return {};
        throw StateError("state file cannot be read: " + file.string() + ": " + ec.message());
    }
    const auto document = parse_bounded_json(text).value;
    if (!document.is_object()) throw StateError("state file is damaged: " + file.string());
    State state;
    try {
        const auto format = document.find("format");
        // The integer test also turns away 1.0, which compares equal to 1.
        if (format == document.end() || !format->is_number_integer() || *format != kFormat)
            throw StateError("state file has an unknown format");
        const auto apps = document.find("apps");
        if (apps == document.end() || !apps->is_object())
            throw StateError("state file: \"apps\" is missing or not an object");
        for (const auto& [id, value] : apps->items()) {
            if (!is_valid_app_id(id))
                throw StateError("state file: \"" + id + "\" is not an app id");
            state.apps.emplace(id, installed_app_from_json(id, value));
        }
    } catch (const StateError& e) {
        // Errors from single records name only the app, so the file's path is added here.
        throw StateError(std::string(e.what()) + " (" + file.string() + ")");
    } catch (const json::exception& e) {
        throw StateError("state file is damaged: " + file.string() + ": " + e.what());
    }
    return state;
}

void write_state(const fs::path& file, const State& state) {
    // Starts as an object so that a state without apps is saved as {}, which read_state requires,
    // and not as null.
    json apps = json::object();
    for (const auto& [id, app] : state.apps) apps[id] = installed_app_to_json(app);
    try {
        replace_file_durably(file, json{{"format", kFormat}, {"apps", apps}}.dump(2) + "\n");
    } catch (const std::system_error& e) {
        throw StateError(e.what());
    }
}

State StateStore::read() const { return read_state(file_); }

State StateStore::update(const std::function<void(State&)>& change) const {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    try {
        const auto lock = platform::FileLock::acquire(lock_, platform::FileLock::Mode::Exclusive);
        // Every writer holds this lock: a temporary file beside the state is a stopped one's.
        remove_stale_temporaries(file_);
        // Read under the lock, never earlier: if two engines each read first and then wrote in
        // turn, the second would erase the first one's app. If `change` throws, nothing has been
        // written.
        auto state = read_state(file_);
        change(state);
        write_state(file_, state);
        return state;
    } catch (const std::system_error& e) {
        // Lock failures also arrive as StateError, the type the callers in transaction.cpp catch.
        throw StateError(e.what());
    }
}

}  // namespace kelo

#include "verbs/verbs.hpp"

#include <array>
#include <ctime>
#include <fstream>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "disk/durable_file.hpp"
#include "disk/live_run.hpp"
#include "disk/log.hpp"
#include "disk/menu_entry.hpp"
#include "disk/placement.hpp"
#include "disk/state.hpp"
#include "disk/writable.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"
#include "release/download.hpp"
#include "release/metadata.hpp"
#include "release/package.hpp"
#include "verbs/delta_choice.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

// What is installed, as the catalogue records report it. Throws StateError when the state
// file cannot be read: the protocol has no "not known" for an installed version, and
// reporting the apps as not installed would offer installs that can only fail.
State installed_apps(const EngineContext& context) {
    auto state = read_state(context.data.state_file());
    std::erase_if(state.apps, [](const auto& item) { return !is_present(item.second); });
    return state;
}

Json app_facts(const CatalogApp& app, const State& state) {
    const auto found = state.apps.find(app.id);
    const InstalledApp* installed = found == state.apps.end() ? nullptr : &found->second;
    Json facts{{"id", app.id},
               {"latestVersion", app.latestVersion},
               // For an update, what this update will download.
               {"sizeBytes", update_download_size(app, installed)},
               {"requiredBytes", app.requiredBytes ? Json(*app.requiredBytes) : Json(nullptr)}};
    facts["installedVersion"] = installed ? Json(installed->version) : Json(nullptr);
    // What the desktop launches the app by: its menu entry, or its folder without one.
    facts["installedPath"] = installed ? Json(launch_path(*installed).string()) : Json(nullptr);
    // Apps this engine installs are copied straight into their folder.
    facts["source"] = installed ? Json("direct") : Json(nullptr);
    facts["updateAvailable"] =
        installed != nullptr && compare_versions(app.latestVersion, installed->version) > 0;
    if (!app.releaseNotes.is_null()) facts["releaseNotes"] = app.releaseNotes;
    return facts;
}

// Another engine holds the app's lock: it is installing, updating or removing the app right
// now, and what "hello" says of it may change when that engine ends. Asked without waiting;
// an app nobody has ever locked has no lock file, and none is made here.
bool busy_elsewhere(const EngineContext& context, const std::string& app) {
    const auto file = context.data.app_lock(app);
    std::error_code ec;
    if (!fs::exists(file, ec)) return false;
    try {
        return !platform::FileLock::try_acquire(file, platform::FileLock::Mode::Shared);
    } catch (const std::system_error& e) {
        log::warn("cannot tell whether " + app + " is busy: " + e.what());
        return false;
    }
}

// The state file is kept byte for byte for whoever repairs it; the verb ends without its
// result, with the reason in the log, on standard error and in "done".
int state_unreadable(const StateError& error, Emitter& emitter) {
    const std::string message =
        std::string(error.what()) + "; it is kept as it is: repair or remove it to go on";
    log::error(message);
    emitter.emit(done_record(1, message));
    return 1;
}

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm parts = platform::local_parts(now);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &parts);
    return text.data();
}

}  // namespace

// Without any catalogue there is nothing to show; the reason goes with "done", also as a
// code for a page that says it in the user's language.
int no_catalog(const EngineContext& context, Emitter& emitter) {
    emitter.emit(done_record(1, context.catalogError, context.catalogErrorCode));
    return 1;
}

int hello(const EngineContext& context, Emitter& emitter) {
    if (!context.catalog) return no_catalog(context, emitter);
    State state;
    try {
        state = installed_apps(context);
    } catch (const StateError& e) {
        return state_unreadable(e, emitter);
    }
    Json apps = Json::array();
    for (const auto& app : context.catalog->apps) {
        auto entry = app_facts(app, state);
        entry["displayName"] = app.displayName;
        entry["descriptionCode"] = app.descriptionCode;
        entry["iconName"] = app.id;
        entry["webUrl"] = app.webUrl;
        if (busy_elsewhere(context, app.id)) entry["busy"] = true;
        apps.push_back(std::move(entry));
    }
    auto r = record(RecordType::Hello);
    r["engineVersion"] = kEngineVersion;
    r["protocolVersion"] = 1;
    r["platform"] = "linux";
    // Offline: the source could not be read, the catalogue is the last verified one.
    r["mode"] = context.offline ? "offline" : "online";
    // Why: NETWORK_UNAVAILABLE when the source could not be reached, else the refusal's code.
    if (context.offline && context.catalogErrorCode)
        r["sourceError"] = text(*context.catalogErrorCode);
    if (!context.checkedAt.empty()) r["checkedAt"] = context.checkedAt;
    r["capabilities"] = Json::array();
    for (const auto capability :
         {Capability::Install, Capability::Update, Capability::Uninstall, Capability::CheckUpdates,
          Capability::ExportLogs, Capability::InstallDir})
        r["capabilities"].push_back(text(capability));
    r["defaultInstallDir"] = context.data.default_install_location().string();
    r["installScope"] = "user";
    r["apps"] = std::move(apps);
    if (!context.retired.is_null()) r["installerRetired"] = context.retired;
    if (auto run = active_run(context.data)) r["activeRun"] = std::move(*run);
    emitter.emit(r);
    emitter.emit(done_record(0));
    return 0;
}

int check_updates(const EngineContext& context, const std::vector<std::string>& apps,
                  Emitter& emitter) {
    if (!context.catalog) return no_catalog(context, emitter);
    for (const auto& id : apps)
        if (context.catalog->find(id) == nullptr) log::warn("check-updates: unknown app " + id);
    State state;
    try {
        state = installed_apps(context);
    } catch (const StateError& e) {
        return state_unreadable(e, emitter);
    }
    Json entries = Json::array();
    for (const auto& app : context.catalog->apps) {
        if (!apps.empty() && std::find(apps.begin(), apps.end(), app.id) == apps.end()) continue;
        entries.push_back(app_facts(app, state));
    }
    auto r = record(RecordType::UpdateCheckResult);
    r["apps"] = std::move(entries);
    if (!context.retired.is_null()) r["installerRetired"] = context.retired;
    emitter.emit(r);
    emitter.emit(done_record(0));
    return 0;
}

int disk_free(const fs::path& path, Emitter& emitter) {
    // A folder that does not exist yet will be made on the volume of its nearest parent.
    const auto existing = nearest_existing(path);
    std::error_code ec;
    const auto info = fs::space(existing, ec);
    if (ec) {
        log::error("cannot measure free space at " + existing.string() + ": " + ec.message());
        emitter.emit(done_record(1));
        return 1;
    }
    auto r = record(RecordType::DiskFreeResult);
    r["freeBytes"] = info.available;
    // Probed as a run does before its download: the page can say so before Install.
    if (const auto refused = check_location_writable(path, std::nullopt, Probe::AskOnly);
        refused && refused->errorCode != ErrorCode::DiskSpace) {
        log::info("the location cannot be written: " + refused->message);
        r["writable"] = false;
    }
    emitter.emit(r);
    emitter.emit(done_record(0));
    return 0;
}

int export_logs(const EngineContext& context, Emitter& emitter) {
    const auto folder_path = context.data.exports();
    const auto stem = "KeloOfficeInstaller-logs-" + local_stamp();
    log::info("exporting logs to " + folder_path.string());
    auto r = record(RecordType::ExportLogsResult);
    const auto temporary = "." + stem + ".tmp-" + std::to_string(platform::process_id());
    std::optional<RealFolder> folder;
    fs::path target;
    std::error_code ec;
    try {
        fs::create_directories(folder_path, ec);
        // Written only into the exports folder itself, and what goes in is read only from
        // real files: a link planted as either must not put a secret into the bundle the
        // user sends, nor write the bundle elsewhere.
        folder = RealFolder::open(folder_path, ec);
        if (!folder)
            throw PackageError(PackageFailure::WriteFailed,
                               folder_path.string() + " is not a real folder: " + ec.message());
        const auto logs = context.data.logs();
        std::vector<BundleFile> files;
        for (const auto& [name, source] : std::vector<std::pair<std::string, fs::path>>{
                 {"engine.log.1", logs / "engine.log.1"},
                 {"engine.log", logs / "engine.log"},
                 {"state.json", context.data.state_file()}}) {
            std::string content;
            if (read_real_file(source, content, 64 << 20, ec))
                files.push_back({name, std::move(content)});
            else if (ec != std::errc::no_such_file_or_directory)
                log::warn("left out of the bundle: " + source.string() + ": " + ec.message());
        }
        std::ignore = folder->remove_file(temporary);
        const auto out = folder->open_file(temporary, FileOpen::CreateNew, ec);
        if (!out.is_open()) throw PackageError(PackageFailure::WriteFailed, ec.message());
        write_zip_bundle(out, files);
        if (const auto error = out.sync())
            throw PackageError(PackageFailure::WriteFailed, error.message());
        // A hard link is created exclusively: of two exports in the same second each gets
        // a name of its own and neither replaces the other, and the bundle appears whole.
        for (int n = 1;; ++n) {
            std::string name = stem;
            if (n > 1) {
                name += '-';
                name += std::to_string(n);
            }
            target = folder_path / (name + ".zip");
            ec = folder->link_entry(temporary, name + ".zip");
            if (ec != std::errc::file_exists) break;
        }
        if (ec) throw PackageError(PackageFailure::WriteFailed, ec.message());
        std::ignore = folder->remove_file(temporary);
    } catch (const PackageError& e) {
        if (folder) std::ignore = folder->remove_file(temporary);
        log::error(std::string("log export failed: ") + e.what());
        r["path"] = nullptr;
        r["errorCode"] = text(ErrorCode::FilesystemError);
        emitter.emit(r);
        emitter.emit(done_record(1));
        return 1;
    }
    r["path"] = target.string();
    r["errorCode"] = nullptr;
    emitter.emit(r);
    emitter.emit(done_record(0));
    return 0;
}

}  // namespace kelo

#include "verbs/verbs.hpp"

#include <array>
#include <ctime>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "disk/log.hpp"
#include "disk/placement.hpp"
#include "disk/state.hpp"
#include "disk/writable.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"
#include "release/download.hpp"
#include "release/metadata.hpp"
#include "release/package.hpp"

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
               {"sizeBytes", app.sizeBytes},
               {"requiredBytes", app.requiredBytes ? Json(*app.requiredBytes) : Json(nullptr)}};
    facts["installedVersion"] = installed ? Json(installed->version) : Json(nullptr);
    facts["installedPath"] = installed ? Json(installed->path().string()) : Json(nullptr);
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

Json done_record(int exit_code) {
    auto r = record("done");
    r["exitCode"] = exit_code;
    return r;
}

// The state file is kept byte for byte for whoever repairs it; the verb ends without its
// result, with the reason in the log, on standard error and in "done".
int state_unreadable(const StateError& error, Emitter& emitter) {
    const std::string message =
        std::string(error.what()) + "; it is kept as it is: repair or remove it to go on";
    log::error(message);
    auto done = done_record(1);
    done["error"] = message;
    emitter.emit(done);
    return 1;
}

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &parts);
    return text.data();
}

}  // namespace

EngineContext context_from_environment(const std::optional<std::string>& source) {
    EngineContext context;
    context.data = data_folder_from_environment();
    if (const auto file = catalog_override_from_environment()) {
        // Package paths in it are absolute or relative to it, so the source is the file system.
        context.localCatalog = true;
        context.sourceSpec = "/";
        context.transfer = transfer_settings_from_environment(false);
        try {
            context.catalog = load_catalog(*file);
        } catch (const CatalogError& e) {
            context.catalogError = e.what();
            context.catalogErrorCode = "METADATA_INVALID";
            log::error(e.what());
        }
        return context;
    }
    const char* from_environment = std::getenv("KELO_ENGINE_SOURCE");
    if (source) {
        context.sourceSpec = *source;
    } else if (from_environment != nullptr && *from_environment != '\0') {
        context.sourceSpec = from_environment;
    } else {
        context.sourceSpec = shipped_folder().string();
    }
    context.transfer =
        transfer_settings_from_environment(context.sourceSpec.find("://") != std::string::npos);
    return context;
}

void load_release_into(EngineContext& context, CancelState& cancel) {
    auto opened = open_source(context.sourceSpec, context.transfer);
    if (const auto* error = std::get_if<SourceError>(&opened)) {
        log::error(error->message);
        context.catalogError = error->message;
        context.catalogErrorCode = error->errorCode;
        return;
    }
    context.source = std::move(std::get<std::unique_ptr<Source>>(opened));
    if (context.localCatalog) return;
    log::info("reading the release from " + context.source->describe());
    const TrustFiles trust{shipped_folder() / "root.json", context.data.metadata()};
    auto release = load_release(*context.source, trust, context.transfer, cancel);
    context.catalog = std::move(release.catalog);
    context.catalogError = release.why;
    context.catalogErrorCode = release.errorCode;
    context.offline = release.offline;
    context.retired = std::move(release.retired);
}

// Without any catalogue there is nothing to show; the reason goes with "done".
int no_catalog(const EngineContext& context, Emitter& emitter) {
    auto done = done_record(1);
    if (!context.catalogError.empty()) done["error"] = context.catalogError;
    emitter.emit(done);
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
    auto r = record("hello");
    r["engineVersion"] = kEngineVersion;
    r["protocolVersion"] = 1;
    r["platform"] = "linux";
    // Offline: the source could not be read, the catalogue is the last verified one.
    r["mode"] = context.offline ? "offline" : "online";
    // Why the source could not be used: a refused or stale release is not being offline.
    if (context.offline && !context.catalogErrorCode.empty())
        r["sourceError"] = context.catalogErrorCode;
    r["capabilities"] = {"install",       "update",      "uninstall",
                         "check-updates", "export-logs", "install-dir"};
    r["defaultInstallDir"] = context.data.default_install_location().string();
    r["installScope"] = "user";
    r["apps"] = std::move(apps);
    if (!context.retired.is_null()) r["installerRetired"] = context.retired;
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
    auto r = record("update-check-result");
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
    auto r = record("disk-free-result");
    r["freeBytes"] = info.available;
    // Probed as a run does before its download: the page can say so before Install.
    if (const auto refused = check_location_writable(path, std::nullopt, Probe::AskOnly);
        refused && refused->errorCode != "DISK_SPACE") {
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
    auto r = record("export-logs-result");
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
        r["errorCode"] = "FILESYSTEM_ERROR";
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

#include "verbs/run.hpp"

#include <chrono>
#include <functional>
#include <tuple>
#include <variant>

#include "disk/delta_staging.hpp"
#include "disk/log.hpp"
#include "disk/menu_entry.hpp"
#include "disk/placement.hpp"
#include "disk/state.hpp"
#include "disk/transaction.hpp"
#include "disk/writable.hpp"
#include "platform/platform.hpp"
#include "release/download.hpp"
#include "verbs/delta_choice.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

AppResult cancelled_result(const std::string& app) {
    return AppResult{app, Status::Cancelled, std::nullopt, std::nullopt, std::nullopt};
}

// Enough records for a smooth bar without flooding the window.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

class AppRun {
  public:
    AppRun(const RunRequest& request, const EngineContext& context, Emitter& emitter,
           CancelState& cancel, std::string app, std::size_t index, std::size_t total)
        : request_(request),
          context_(context),
          emitter_(emitter),
          cancel_(cancel),
          app_(std::move(app)),
          index_(index),
          total_(total),
          store_(context.data.state_file(), context.data.state_lock()) {}

    AppResult install_or_update();
    AppResult uninstall();

  private:
    AppResult result(Status status, std::optional<ErrorCode> code = std::nullopt) const {
        return AppResult{app_, status, code, std::nullopt, std::nullopt};
    }
    AppResult failed(std::optional<ErrorCode> code, const std::string& why) const {
        log::error(app_ + ": " + why);
        return result(Status::Failed, code);
    }
    void stage(Stage name) { emitter_.emit(stage_record(app_, name, index_, total_)); }

    [[nodiscard]] std::optional<platform::FileLock> lock_app(std::string& why) const;
    [[nodiscard]] std::optional<std::string> check_space(const CatalogApp& entry,
                                                         const fs::path& location) const;
    // With the app's lock held: settles what a stopped engine left of this app.
    [[nodiscard]] std::optional<std::string> recover() const;
    // What a change of the app starts from: its lock, held while the change goes on, and the
    // state once a stopped engine's leftovers are settled. A failure is the app's result,
    // with `code`.
    struct Settled {
        platform::FileLock lock;
        State state;
    };
    [[nodiscard]] std::variant<Settled, AppResult> settle(ErrorCode code) const;
    AppResult fetch_and_place(const CatalogApp& entry, const InstalledApp* current);
    using Fetch = std::function<DownloadResult(const std::string& path, const std::string& part,
                                               std::int64_t size, const std::string& sha256)>;
    // The update from a delta; nothing when it falls back to the whole package.
    std::optional<AppResult> update_from_delta(const CatalogApp& entry, const Delta& delta,
                                               const InstalledApp& current, const RealFolder& cache,
                                               const Fetch& fetch);
    // "VERIFYING", then the install stage unless a cancel came; false when it did.
    bool enter_install();
    AppResult placed_result(const InstalledApp& placed, const std::string& version,
                            const InstalledApp* current) const;

    const RunRequest& request_;
    const EngineContext& context_;
    Emitter& emitter_;
    CancelState& cancel_;
    std::string app_;
    std::size_t index_;
    std::size_t total_;
    StateStore store_;
    bool installing_ = false;  // the install stage has been announced
};

// A downloaded part goes from the cache when the app's work with it ends, however it ends.
struct PartDiscard {
    const RealFolder& cache;
    std::string name;
    ~PartDiscard() { std::ignore = cache.remove_file(name); }
};

std::optional<platform::FileLock> AppRun::lock_app(std::string& why) const {
    // Two engines never work on one app at once; the second waits for the first.
    std::error_code ec;
    fs::create_directories(context_.data.locks(), ec);
    try {
        return platform::FileLock::acquire(context_.data.app_lock(app_),
                                           platform::FileLock::Mode::Exclusive);
    } catch (const std::system_error& e) {
        why = e.what();
        return std::nullopt;
    }
}

std::optional<std::string> AppRun::check_space(const CatalogApp& entry,
                                               const fs::path& location) const {
    const auto needed_install = entry.requiredBytes.value_or(entry.sizeBytes);
    const auto check = [](const fs::path& where,
                          std::int64_t needed) -> std::optional<std::string> {
        std::error_code ec;
        const auto info = fs::space(nearest_existing(where), ec);
        if (ec || static_cast<std::uintmax_t>(needed) <= info.available) return std::nullopt;
        return "needs " + std::to_string(needed) + " bytes in " + where.string() + ", " +
               std::to_string(info.available) + " free";
    };
    if (auto short_of = check(context_.data.cache(), entry.sizeBytes)) return short_of;
    return check(location, needed_install);
}

std::variant<AppRun::Settled, AppResult> AppRun::settle(ErrorCode code) const {
    std::string why;
    auto lock = lock_app(why);
    if (!lock) return failed(code, why);
    if (auto stuck = recover()) return failed(code, *stuck);
    try {
        return Settled{std::move(*lock), store_.read()};
    } catch (const StateError& e) {
        return failed(code, e.what());
    }
}

std::optional<std::string> AppRun::recover() const {
    return AppChanges(context_.data).recover(app_);
}

AppResult AppRun::install_or_update() {
    const CatalogApp* entry = context_.catalog ? context_.catalog->find(app_) : nullptr;
    if (!context_.retired.is_null()) {
        // A retired installer fetches nothing; the notice on "done" tells the user why.
        if (context_.retired.value("reason", "") == "expired")
            return failed(std::nullopt, "the catalogue expired on " +
                                            context_.retired.value("expiresOn", std::string()));
        return failed(ErrorCode::SourceUnavailable, context_.catalogError);
    }
    if (!context_.catalog || context_.catalogErrorCode || !context_.source)
        return failed(context_.catalogErrorCode.value_or(ErrorCode::MetadataInvalid),
                      context_.catalogError);
    if (entry == nullptr) return failed(ErrorCode::PackageNotFound, "not in the catalogue");

    const auto settled = settle(ErrorCode::InstallFailed);
    if (const auto* failure = std::get_if<AppResult>(&settled)) return *failure;
    const State& state = std::get<Settled>(settled).state;
    const auto found = state.apps.find(app_);
    const InstalledApp* current =
        found != state.apps.end() && is_present(found->second) ? &found->second : nullptr;
    if (current != nullptr && (request_.action == Action::Install ||
                               compare_versions(entry->latestVersion, current->version) <= 0)) {
        log::info(app_ + ": " + current->version + " is installed already");
        auto skipped = result(Status::Skipped);
        skipped.installedPath = launch_path(*current).string();
        return skipped;
    }
    return fetch_and_place(*entry, current);
}

AppResult AppRun::fetch_and_place(const CatalogApp& entry, const InstalledApp* current) {
    const auto location = current ? current->location
                                  : absolute_location(request_.installDir.value_or(
                                        context_.data.default_install_location()));
    const auto folder = current ? current->folder : entry.displayName;
    stage(Stage::Download);
    if (auto short_of = check_space(entry, location))
        return failed(ErrorCode::DiskSpace, *short_of);

    // Before the download, which may take long: a location that cannot be written fails now.
    if (auto refused = check_location_writable(location, folder))
        return failed(refused->errorCode, refused->message);

    std::error_code ec;
    fs::create_directories(context_.data.cache(), ec);
    // Downloads go only into the cache the engine made, never through a link in its place.
    const auto cache = download_cache(context_.data);
    if (!cache)
        return failed(ErrorCode::FileSaveFailed,
                      "the download cache is not a folder: " + context_.data.cache().string());
    // Named "<id>@<version>.part": recover() removes what a stopped engine left.
    const auto cached = app_ + "@" + entry.latestVersion + ".part";
    // Records at most ten times a second: enough for a smooth bar without flooding the window.
    // The download reports again while it waits for bytes, so the last bytes before a pause
    // are shown; a count already shown is not sent again.
    auto last = Clock::now() - kProgressInterval;
    std::int64_t shown = -1;
    std::int64_t size = entry.sizeBytes;
    const auto report = [&](std::int64_t done, std::int64_t total) {
        size = total;
        const auto now = Clock::now();
        if (done == shown || (done != total && now - last < kProgressInterval)) return;
        last = now;
        shown = done;
        emitter_.emit(downloading_record(app_, done, total));
    };
    const auto retrying = [&](int, std::int64_t kept, const std::string&) {
        last = Clock::now();
        shown = -1;
        emitter_.emit(retrying_record(app_, kept, size));
    };
    const Fetch fetch = [&](const std::string& path, const std::string& part, std::int64_t bytes,
                            const std::string& sha256) {
        size = bytes;
        shown = -1;
        return download_package(*context_.source, {app_, path, *cache, part, bytes, sha256},
                                context_.transfer, cancel_, {report, retrying});
    };
    if (const auto* delta = current ? usable_delta(entry, *current) : nullptr)
        if (auto done = update_from_delta(entry, *delta, *current, *cache, fetch)) return *done;
    auto downloaded = fetch(entry.package.string(), cached, entry.sizeBytes, entry.sha256);
    switch (downloaded.outcome) {
        case DownloadOutcome::Completed:
            break;
        case DownloadOutcome::Cancelled:
            log::info(app_ + ": download cancelled");
            return result(Status::Cancelled);
        case DownloadOutcome::Failed:
            return failed(downloaded.errorCode, downloaded.why);
    }
    const PartDiscard discard{*cache, cached};
    if (!enter_install()) return result(Status::Cancelled);
    InstalledApp placed;
    const AppChanges changes(context_.data);
    if (auto error = changes.place({app_,
                                    downloaded.package,
                                    location,
                                    folder,
                                    entry.latestVersion,
                                    entry.requiredBytes,
                                    current,
                                    {}},
                                   placed))
        return failed(error->errorCode, error->message);
    return placed_result(placed, entry.latestVersion, current);
}

bool AppRun::enter_install() {
    // Checked while it streamed in; the record says so for the page.
    emitter_.emit(
        progress_record(app_, kProgressDownloaded, Progress::Indeterminate, DetailCode::Verifying));
    // A package fetched after a delta that would not apply comes within the install stage.
    if (!installing_) {
        if (cancel_.is_cancelled(app_)) {
            log::info(app_ + ": cancelled before installing");
            return false;
        }
        // From here on the app is finished whatever else is asked.
        stage(Stage::Install);
        installing_ = true;
    }
    emitter_.emit(
        progress_record(app_, kProgressInstalling, Progress::Measured, DetailCode::Installing));
    return true;
}

AppResult AppRun::placed_result(const InstalledApp& placed, const std::string& version,
                                const InstalledApp* current) const {
    emitter_.emit(
        progress_record(app_, kProgressFinished, Progress::Measured, DetailCode::Installing));
    log::info(app_ + ": " + version + " installed in " + placed.path().string());
    auto done = result(current ? Status::Updated : Status::Installed);
    done.installedPath = launch_path(placed).string();
    done.installedVersion = version;
    return done;
}

std::optional<AppResult> AppRun::update_from_delta(const CatalogApp& entry, const Delta& delta,
                                                   const InstalledApp& current,
                                                   const RealFolder& cache, const Fetch& fetch) {
    const auto fall_back = [&](const std::string& why) -> std::optional<AppResult> {
        log::warn(app_ + ": the delta from " + delta.fromVersion + " is not used (" + why +
                  "); downloading the whole package");
        return std::nullopt;
    };
    // Named like the package's download, so that a stopped engine's part is resumed or
    // removed the same way.
    const auto part = app_ + "@" + entry.latestVersion + ".delta.part";
    const auto downloaded = fetch(delta.path.string(), part, delta.sizeBytes, delta.sha256);
    const PartDiscard discard{cache, part};
    switch (downloaded.outcome) {
        case DownloadOutcome::Completed:
            break;
        case DownloadOutcome::Cancelled:
            log::info(app_ + ": download cancelled");
            return result(Status::Cancelled);
        case DownloadOutcome::Failed:
            // A part kept for resuming goes too: the package is fetched instead.
            std::ignore = cache.remove_file(resume_record_of(fs::path(part)).string());
            return fall_back(std::string(text(downloaded.errorCode)) + ": " + downloaded.why);
    }
    if (!enter_install()) return result(Status::Cancelled);
    InstalledApp placed;
    // Every file the delta makes is checked against its signed hash as it is applied.
    const auto delta_file = cache.path() / part;
    const PlaceRequest request{app_,
                               downloaded.package,
                               current.location,
                               current.folder,
                               entry.latestVersion,
                               entry.requiredBytes,
                               &current,
                               [&](const fs::path& staging) {
                                   return apply_delta(delta_file, delta, current.path(), staging);
                               }};
    if (auto error = AppChanges(context_.data).place(request, placed)) {
        // A full disk or a folder that cannot be written would stop the package too.
        if (error->errorCode != ErrorCode::InstallFailed)
            return failed(error->errorCode, error->message);
        return fall_back(std::string(text(error->errorCode)) + ": " + error->message);
    }
    log::info(app_ + ": updated from the delta of " + std::to_string(delta.sizeBytes) + " bytes");
    return placed_result(placed, entry.latestVersion, &current);
}

AppResult AppRun::uninstall() {
    stage(Stage::Uninstall);
    emitter_.emit(progress_record(app_, 0, Progress::Indeterminate, DetailCode::Uninstalling));
    const auto settled = settle(ErrorCode::UninstallFailed);
    if (const auto* failure = std::get_if<AppResult>(&settled)) return *failure;
    const State& state = std::get<Settled>(settled).state;
    const auto found = state.apps.find(app_);
    const bool present = found != state.apps.end() && is_present(found->second);
    if (present) {
        if (auto error = AppChanges(context_.data).remove(app_, found->second))
            return failed(ErrorCode::UninstallFailed, *error);
    } else if (found != state.apps.end()) {
        // Its folder is gone: only the record is left to drop.
        try {
            store_.update([&](State& s) { forget_app(s, app_); });
        } catch (const StateError& e) {
            return failed(ErrorCode::UninstallFailed, e.what());
        }
    }
    log::info(app_ + (present ? ": uninstalled" : ": was not installed"));
    return result(present ? Status::Uninstalled : Status::AlreadyAbsent);
}

}  // namespace

std::string_view action_text(Action action) {
    switch (action) {
        case Action::Install:
            return "install";
        case Action::Update:
            return "update";
        case Action::Uninstall:
            return "uninstall";
    }
    return "install";
}

WaitingApps::WaitingApps(const std::vector<std::string>& apps) : apps_(apps) {}

bool WaitingApps::start(const std::string& app) {
    const std::lock_guard lock(mutex_);
    return std::erase(apps_, app) != 0;
}

void WaitingApps::end_cancelled(const CancelState& cancel, Emitter& emitter) {
    // Emitted under the lock: the run cannot take up an app whose result is on its way.
    const std::lock_guard lock(mutex_);
    std::erase_if(apps_, [&](const std::string& app) {
        if (!cancel.is_cancelled(app)) return false;
        log::info(app + ": cancelled before it started");
        emitter.emit(app_result_record(cancelled_result(app)));
        return true;
    });
}

std::vector<AppResult> run_apps(const RunRequest& request, const EngineContext& context,
                                Emitter& emitter, CancelState& cancel, WaitingApps& waiting) {
    std::vector<AppResult> results;
    // The location is resolved once, as the run starts: every app of the run is placed in,
    // and recorded with, the folder the user's choice named then, even when that is a link.
    RunRequest resolved = request;
    resolved.installDir =
        resolved_location(request.installDir.value_or(context.data.default_install_location()));
    const auto total = request.apps.size();
    for (std::size_t i = 0; i < total; ++i) {
        const auto& app = request.apps[i];
        if (!waiting.start(app)) {
            // Ended by a cancel while it waited; its result has been sent.
            results.push_back(cancelled_result(app));
            continue;
        }
        AppRun run(resolved, context, emitter, cancel, app, i + 1, total);
        AppResult outcome;
        if (cancel.is_cancelled(app)) {
            outcome = cancelled_result(app);
        } else if (request.action == Action::Uninstall) {
            outcome = run.uninstall();
        } else {
            outcome = run.install_or_update();
        }
        emitter.emit(app_result_record(outcome));
        results.push_back(std::move(outcome));
    }
    return results;
}

int run_exit_code(const std::vector<AppResult>& results) {
    for (const auto& r : results)
        if (is_failure(r.status)) return 1;
    return 0;
}

}  // namespace kelo

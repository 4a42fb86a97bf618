/*
 * Builds the context that the verbs share, in two steps. context_from_environment() picks the data
 * folder, the source and the transfer settings, and reads a local catalogue if one is named.
 * load_release_into() then opens the source and, unless the catalogue is local, loads the release
 * and copies its outcome into the context. Problems with the catalogue or the source are stored as
 * an error text and code rather than thrown, so a run can report them for each app. The time of a
 * fresh check is saved on disk for later offline use.
 */
#include "verbs/context.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "disk/durable_file.hpp"
#include "disk/log.hpp"
#include "platform/platform.hpp"
#include "release/download.hpp"
#include "release/metadata.hpp"

namespace kelo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// When the catalogue was last verified from the source, kept beside the verified metadata
// so that an offline "hello" can say how old its kept copy is.
fs::path check_record(const DataFolder& data) { return data.metadata() / "checked.json"; }

// A failure here is only logged: the catalogue itself is loaded, and just the age shown offline
// would be less exact.
void remember_check(const DataFolder& data, const std::string& when) {
    try {
        std::error_code ec;
        fs::create_directories(data.metadata(), ec);
        // The lock every writer of the metadata folder holds.
        const auto lock = platform::FileLock::acquire(data.metadata() / "metadata.lock",
                                                      platform::FileLock::Mode::Exclusive);
        // Done under the lock, so that a temporary another engine is still writing is not taken
        // for a stale one.
        remove_stale_temporaries(check_record(data));
        replace_file_durably(check_record(data), Json{{"checkedAt", when}}.dump() + "\n");
    } catch (const std::system_error& e) {
        log::warn("cannot note when the catalogue was checked: " + std::string(e.what()));
    }
}

// The last check noted; else the time the kept catalogue was written, which was verified then.
std::string last_check(const DataFolder& data) {
    std::ifstream in(check_record(data));
    // A missing or damaged record gives a discarded value instead of an exception, and the
    // catalogue's file time is used.
    const auto noted = Json::parse(in, nullptr, false);
    // The order matters: the key may be looked up in a const object only once it is known to
    // exist.
    if (noted.is_object() && noted.contains("checkedAt") && noted["checkedAt"].is_string() &&
        parse_utc_time(noted["checkedAt"].get<std::string>()))
        return noted["checkedAt"].get<std::string>();
    std::error_code ec;
    const auto written = fs::last_write_time(data.metadata() / "catalog.json", ec);
    // Neither time is known; the empty text stands for that.
    if (ec) return {};
    return format_utc_time(
        std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written)));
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
            context.checkedAt = format_utc_time(std::time(nullptr));
        } catch (const CatalogError& e) {
            // The catalogue stays unset, and install_or_update() fails each app with this code and
            // text.
            context.catalogError = e.what();
            context.catalogErrorCode = ErrorCode::MetadataInvalid;
            log::error(e.what());
        }
        return context;
    }
    const char* from_environment = std::getenv("KELO_ENGINE_SOURCE");
    // The command line comes first, then the variable, then the shipped folder. A variable that is
    // set but empty counts as not set.
    if (source) {
        context.sourceSpec = *source;
    } else if (from_environment != nullptr && *from_environment != '\0') {
        context.sourceSpec = from_environment;
    } else {
        context.sourceSpec = shipped_folder().string();
    }
    // True for a source written with "://", false for a plain folder such as /srv/release.
    context.transfer =
        transfer_settings_from_environment(context.sourceSpec.find("://") != std::string::npos);
    return context;
}

void load_release_into(EngineContext& context, CancelState& cancel) {
    auto opened = open_source(context.sourceSpec, context.transfer);
    // The source stays null here, which also keeps install_or_update() from trying a download.
    if (const auto* error = std::get_if<SourceError>(&opened)) {
        log::error(error->message);
        context.catalogError = error->message;
        context.catalogErrorCode = error->errorCode;
        return;
    }
    context.source = std::move(std::get<std::unique_ptr<Source>>(opened));
    // The source is still needed to fetch packages, but the catalogue and any error from reading
    // it must not be overwritten by a release.
    if (context.localCatalog) return;
    log::info("reading the release from " + context.source->describe());
    const TrustFiles trust{shipped_folder() / "root.json", context.data.metadata()};
    auto release = load_release(*context.source, trust, context.transfer, cancel);
    context.catalog = std::move(release.catalog);
    // Copied even when there is a catalogue, since a kept one can come with a reason why runs
    // cannot download.
    context.catalogError = release.why;
    context.catalogErrorCode = release.errorCode;
    context.offline = release.offline;
    context.retired = std::move(release.retired);
    if (!context.catalog) return;
    // A kept catalogue was not verified now, so it shows the earlier time and must not renew the
    // record.
    if (context.offline) {
        context.checkedAt = last_check(context.data);
    } else {
        context.checkedAt = format_utc_time(std::time(nullptr));
        remember_check(context.data, context.checkedAt);
    }
}

}  // namespace kelo

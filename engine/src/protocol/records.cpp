/*
 * Builds the JSON records and writes them to standard output. Every builder starts from record(),
 * which sets the version and type, and adds its own members; run_done_record extends done_record
 * and nests an app_result_record for each app. Emitter then passes a finished record to its
 * observer and, unless output is discarded, prints it.
 */
#include "protocol/records.hpp"

#include <cstdio>

#include "disk/log.hpp"

namespace kelo {

Json record(RecordType type) { return Json{{"v", kRecordVersion}, {"type", text(type)}}; }

Json stage_record(std::string_view app, Stage stage, std::size_t index, std::size_t total) {
    auto r = record(RecordType::Stage);
    r["app"] = app;
    r["stage"] = text(stage);
    r["index"] = index;
    r["total"] = total;
    return r;
}

Json progress_record(std::string_view app, int percent, Progress kind, DetailCode detail_code,
                     Json detail_args) {
    auto r = record(RecordType::Progress);
    r["app"] = app;
    r["percent"] = percent;
    r["indeterminate"] = kind == Progress::Indeterminate;
    r["detailCode"] = text(detail_code);
    r["detailArgs"] = std::move(detail_args);
    return r;
}

namespace {

// Multiplies before dividing, since integer division of downloaded by total would give 0 until the
// end: 50 of 200 bytes gives a quarter of kProgressDownloaded, rounded down. An unknown or zero
// total gives 0 percent.
Json bytes_record(std::string_view app, DetailCode code, std::int64_t downloaded,
                  std::int64_t total) {
    // The download is the first part of an app's bar; verifying and unpacking follow.
    const int percent = total > 0 ? static_cast<int>(downloaded * kProgressDownloaded / total) : 0;
    return progress_record(app, percent, Progress::Measured, code,
                           Json{{"downloadedBytes", downloaded}, {"totalBytes", total}});
}

}  // namespace

Json downloading_record(std::string_view app, std::int64_t downloaded, std::int64_t total) {
    return bytes_record(app, DetailCode::Downloading, downloaded, total);
}

Json retrying_record(std::string_view app, std::int64_t kept, std::int64_t total) {
    return bytes_record(app, DetailCode::RetryingDownload, kept, total);
}

bool is_failure(Status status) { return status == Status::Failed || status == Status::Cancelled; }

Json app_result_record(const AppResult& result) {
    auto r = record(RecordType::AppResult);
    r["app"] = result.app;
    r["status"] = text(result.status);
    // errorCode and installedPath are sent as null when absent, while installedVersion is left out
    // altogether.
    r["errorCode"] = result.errorCode ? Json(text(*result.errorCode)) : Json(nullptr);
    r["installedPath"] = result.installedPath ? Json(*result.installedPath) : Json(nullptr);
    if (result.installedVersion) r["installedVersion"] = *result.installedVersion;
    return r;
}

Json done_record(int exit_code, std::string_view error, std::optional<ErrorCode> error_code) {
    auto r = record(RecordType::Done);
    r["exitCode"] = exit_code;
    if (!error.empty()) r["error"] = error;
    if (error_code) r["errorCode"] = text(*error_code);
    return r;
}

Json run_done_record(std::string_view action, int exit_code, const std::vector<AppResult>& results,
                     const Json& installer_retired, std::string_view error) {
    auto r = done_record(exit_code, error);
    r["action"] = action;
    // Set before the loop so that a run without results sends an empty array, not a missing
    // member.
    r["results"] = Json::array();
    for (const auto& result : results) r["results"].push_back(app_result_record(result));
    if (!installer_retired.is_null()) r["installerRetired"] = installer_retired;
    return r;
}

void Emitter::emit(const Json& record) {
    // Called outside the lock, so an observer shared by several threads must do its own locking.
    if (observer_) observer_(record);
    if (output_ == Output::Discard) return;
    // Text that is not valid UTF-8 gets replacement characters; dump would otherwise throw.
    // Newlines inside strings are escaped, which keeps a record on one line.
    const std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // Covers the write, the flush and reported_failure_, so the warning is logged once however
    // many threads fail.
    const std::lock_guard lock(mutex_);
    const bool ok =
        std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
    if (!ok && !reported_failure_) {
        // The reader has gone; the work goes on so that nothing is left half-done.
        reported_failure_ = true;
        log::warn("standard output is closed; records are no longer delivered");
    }
}

}  // namespace kelo

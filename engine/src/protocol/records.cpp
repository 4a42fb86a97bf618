#include "protocol/records.hpp"

#include <cstdio>

#include "disk/log.hpp"

namespace kelo {

Json record(std::string_view type) { return Json{{"v", kRecordVersion}, {"type", type}}; }

Json stage_record(std::string_view app, std::string_view stage, std::size_t index,
                  std::size_t total) {
    auto r = record("stage");
    r["app"] = app;
    r["stage"] = stage;
    r["index"] = index;
    r["total"] = total;
    return r;
}

Json progress_record(std::string_view app, int percent, Progress kind, std::string_view detail_code,
                     Json detail_args) {
    auto r = record("progress");
    r["app"] = app;
    r["percent"] = percent;
    r["indeterminate"] = kind == Progress::Indeterminate;
    r["detailCode"] = detail_code;
    r["detailArgs"] = std::move(detail_args);
    return r;
}

Json downloading_record(std::string_view app, std::int64_t downloaded, std::int64_t total) {
    // The download is the first 80 per cent of an app's bar; verifying and unpacking follow.
    const int percent = total > 0 ? static_cast<int>(downloaded * 80 / total) : 0;
    return progress_record(app, percent, Progress::Measured, "DOWNLOADING",
                           Json{{"downloadedBytes", downloaded}, {"totalBytes", total}});
}

std::string_view status_text(Status status) {
    switch (status) {
        case Status::Installed:
            return "installed";
        case Status::Updated:
            return "updated";
        case Status::Uninstalled:
            return "uninstalled";
        case Status::AlreadyAbsent:
            return "already_absent";
        case Status::Skipped:
            return "skipped";
        case Status::Failed:
            return "failed";
        case Status::Cancelled:
            return "cancelled";
    }
    return "failed";
}

bool is_failure(Status status) { return status == Status::Failed || status == Status::Cancelled; }

Json app_result_record(const AppResult& result) {
    auto r = record("app-result");
    r["app"] = result.app;
    r["status"] = status_text(result.status);
    r["errorCode"] = result.errorCode ? Json(*result.errorCode) : Json(nullptr);
    r["installedPath"] = result.installedPath ? Json(*result.installedPath) : Json(nullptr);
    if (result.installedVersion) r["installedVersion"] = *result.installedVersion;
    return r;
}

void Emitter::emit(const Json& record) {
    if (observer_) observer_(record);
    if (output_ == Output::Discard) return;
    const std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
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

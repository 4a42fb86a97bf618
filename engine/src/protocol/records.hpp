// Event records: one compact JSON object per line on standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

using Json = nlohmann::json;

inline constexpr int kRecordVersion = 1;

[[nodiscard]] Json record(std::string_view type);
[[nodiscard]] Json stage_record(std::string_view app, std::string_view stage, std::size_t index,
                                std::size_t total);

enum class Progress { Measured, Indeterminate };
[[nodiscard]] Json progress_record(std::string_view app, int percent, Progress kind,
                                   std::string_view detail_code, Json detail_args = Json::object());
[[nodiscard]] Json downloading_record(std::string_view app, std::int64_t downloaded,
                                      std::int64_t total);

// The statuses that end an app's part of a run.
enum class Status { Installed, Updated, Uninstalled, AlreadyAbsent, Skipped, Failed, Cancelled };
[[nodiscard]] std::string_view status_text(Status status);
// "failed", and "cancelled": the app did not get what the run was asked to do.
[[nodiscard]] bool is_failure(Status status);

struct AppResult {
    std::string app;
    Status status = Status::Failed;
    std::optional<std::string> errorCode;
    std::optional<std::string> installedPath;
    std::optional<std::string> installedVersion;  // sent with "installed" and "updated"
};
[[nodiscard]] Json app_result_record(const AppResult& result);

// Where records go: standard output for the installer window, nowhere in silent mode.
class Emitter {
  public:
    enum class Output { Stdout, Discard };
    using Observer = std::function<void(const Json&)>;
    explicit Emitter(Output output, Observer observer = {})
        : output_(output), observer_(std::move(observer)) {}

    // Writes one line and flushes it, so the window sees each record as it happens. Safe
    // from several threads: lines never interleave. The observer sees every record, also
    // in silent mode, where nothing is written.
    void emit(const Json& record);

  private:
    std::mutex mutex_;
    Output output_;
    Observer observer_;
    bool reported_failure_ = false;
};

}  // namespace kelo

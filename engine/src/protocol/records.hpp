// Event records: one compact JSON object per line on standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/vocabulary.hpp"

namespace kelo {

using Json = nlohmann::json;

inline constexpr int kRecordVersion = 1;

// Each kind of record is built by one function here, so that its members are the same
// wherever the engine sends it.
[[nodiscard]] Json record(RecordType type);
[[nodiscard]] Json stage_record(std::string_view app, Stage stage, std::size_t index,
                                std::size_t total);

enum class Progress { Measured, Indeterminate };
[[nodiscard]] Json progress_record(std::string_view app, int percent, Progress kind,
                                   DetailCode detail_code, Json detail_args = Json::object());
[[nodiscard]] Json downloading_record(std::string_view app, std::int64_t downloaded,
                                      std::int64_t total);
// A retry of the download: the bar stays where the kept bytes reach and says how many there
// are, so a retry that goes on from them loses nothing on screen and one from zero says so.
[[nodiscard]] Json retrying_record(std::string_view app, std::int64_t kept, std::int64_t total);

// "failed", and "cancelled": the app did not get what the run was asked to do.
[[nodiscard]] bool is_failure(Status status);

struct AppResult {
    std::string app;
    Status status = Status::Failed;
    std::optional<ErrorCode> errorCode;
    std::optional<std::string> installedPath;
    std::optional<std::string> installedVersion;  // sent with "installed" and "updated"
};
[[nodiscard]] Json app_result_record(const AppResult& result);

// The last record of every operation; `error`, unless empty, says why it ended without its
// result, and `error_code` the same as a code, for a page that says it in the user's language.
[[nodiscard]] Json done_record(int exit_code, std::string_view error = {},
                               std::optional<ErrorCode> error_code = {});
// A run's: also its action and its results (even none), and the retirement notice if any.
[[nodiscard]] Json run_done_record(std::string_view action, int exit_code,
                                   const std::vector<AppResult>& results,
                                   const Json& installer_retired = nullptr,
                                   std::string_view error = {});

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

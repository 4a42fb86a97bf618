// The plan and progress of a run while it goes, kept in the data folder for the "hello" of
// another engine: a window opened again while a run it started goes on in the background
// can show every app of that run, the queued ones too, not only the one being worked on.
//
// Each run writes `runs/<pid>.json` (rewritten in place under its own lock) and holds the lock
// `runs/<pid>.lock` for as long as it goes; a file whose lock nobody holds is what a stopped engine
// left and is never shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "disk/paths.hpp"
#include "platform/platform.hpp"

namespace kelo {

class LiveRun {
  public:
    // Records the plan, every app "pending". A data folder that cannot be written leaves
    // the run unrecorded (logged): it still runs.
    LiveRun(const DataFolder& data, std::string_view action, const std::vector<std::string>& apps);
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;
    // Removes the record, then lets the lock go.
    ~LiveRun();

    // Takes in one of the run's records ("stage", "progress", "app-result"); safe from any
    // thread. The file follows at most about once a second.
    void observe(const nlohmann::json& record);

  private:
    void write_loop();

    std::filesystem::path file_;
    std::optional<platform::FileLock> lock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    nlohmann::json plan_;  // {"action", "apps": [...], "startedAt"}
    bool dirty_ = false;
    bool stop_ = false;
    std::thread writer_;
};

// The oldest run of another engine that still goes, as "hello" reports it:
// {"action", "apps": [{"id", "status", "percent", "detailCode", "downloadedBytes",
// "totalBytes"}]}; nothing when no run goes.
[[nodiscard]] std::optional<nlohmann::json> active_run(const DataFolder& data);

}  // namespace kelo

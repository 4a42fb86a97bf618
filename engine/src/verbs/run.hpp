// A "run": install, update or remove apps one after another.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/control.hpp"
#include "protocol/records.hpp"
#include "verbs/context.hpp"

namespace kelo {

enum class Action { Install, Update, Uninstall };

[[nodiscard]] std::string_view action_text(Action action);

struct RunRequest {
    Action action = Action::Install;
    std::vector<std::string> apps;  // in order, no repeats
    std::optional<std::filesystem::path> installDir;
};

// The apps of a run that it has not reached yet. A cancel that covers one of them ends it
// at once (its "cancelled" result goes out from the control reader's thread) rather than
// when the run reaches it, which may be minutes later.
class WaitingApps {
  public:
    explicit WaitingApps(const std::vector<std::string>& apps);

    // The run takes up the app; false when a cancel already ended it.
    [[nodiscard]] bool start(const std::string& app);
    // Ends every waiting app that `cancel` covers now, each with its "cancelled" result.
    void end_cancelled(const CancelState& cancel, Emitter& emitter);

  private:
    std::mutex mutex_;
    std::vector<std::string> apps_;  // in run order
};

// Works the apps in order, emitting their records; one result per app, in order.
[[nodiscard]] std::vector<AppResult> run_apps(const RunRequest& request,
                                              const EngineContext& context, Emitter& emitter,
                                              CancelState& cancel, WaitingApps& waiting);

// 1 when an app failed or was cancelled, else 0.
[[nodiscard]] int run_exit_code(const std::vector<AppResult>& results);

}  // namespace kelo

// A "run": install, update or remove apps one after another.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.hpp"
#include "control.hpp"
#include "records.hpp"

namespace kelo {

enum class Action { Install, Update, Uninstall };

[[nodiscard]] std::string_view action_text(Action action);

struct RunRequest {
    Action action = Action::Install;
    std::vector<std::string> apps;  // in order, no repeats
    std::optional<std::filesystem::path> installDir;
};

// Works the apps in order, emitting their records; one result per app, in order.
[[nodiscard]] std::vector<AppResult> run_apps(const RunRequest& request,
                                              const EngineContext& context, Emitter& emitter,
                                              CancelState& cancel);

// 1 when an app failed or was cancelled, else 0.
[[nodiscard]] int run_exit_code(const std::vector<AppResult>& results);

}  // namespace kelo

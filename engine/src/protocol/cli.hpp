// The engine's command line: the window's verbs, and the silent mode of the installer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "verbs/run.hpp"

namespace kelo {

enum class Verb { Hello, CheckUpdates, Run, DiskFree, ExportLogs, Help };
enum class Mode { Protocol, Silent };

struct Command {
    Mode mode = Mode::Protocol;
    Verb verb = Verb::Help;
    RunRequest run;                     // Verb::Run; its apps also serve check-updates
    std::filesystem::path path;         // Verb::DiskFree
    std::optional<std::string> source;  // silent mode: the release source to install from
};

struct UsageError {
    Mode mode = Mode::Protocol;
    std::string message;
    std::optional<Action> action;  // known when a run's action was read
};

// The installer's silent switches, exactly as written (letter case included).
[[nodiscard]] bool is_silent_switch(std::string_view argument);

// Arguments without the program name.
[[nodiscard]] std::variant<Command, UsageError> parse_command_line(
    const std::vector<std::string>& arguments);

[[nodiscard]] std::string usage_text();

}  // namespace kelo

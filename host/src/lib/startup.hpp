#pragma once
// Mode choice and the silent-mode launcher.

#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "result.hpp"

namespace kelo {

enum class Mode { Silent, Interactive };

// True for exactly "/S", "/s", "/silent", "/Silent" and "--silent" (byte-wise).
[[nodiscard]] bool is_silent_switch(std::string_view argument);

// Scans every argument, the program path included.
[[nodiscard]] Mode choose_mode(std::span<const std::string> arguments);

// Full path of the engine file in the folder of the host executable, or one of
// "current_exe failed: …", "executable has no parent directory",
// "engine binary not found at …".
[[nodiscard]] Result<std::filesystem::path> resolve_engine_path();

// Same rules for a given executable path (the seam the tests use).
[[nodiscard]] Result<std::filesystem::path> engine_path_beside(const std::filesystem::path& exe);

// Starts the engine with the given arguments on the host's own stdio, waits and
// returns its exit code; 3 when the engine is not there, 2 when it cannot start.
[[nodiscard]] int run_engine_cli(const std::vector<std::string>& arguments, std::ostream& err);

// The whole start-up: silent launcher or the interactive shell.
[[nodiscard]] int host_main(const std::vector<std::string>& arguments,
                            const std::function<int()>& run_interactive);

}  // namespace kelo

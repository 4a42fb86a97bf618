#pragma once
// Small platform facts and actions; one backend file per platform.

#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace kelo::platform {

// "KeloOfficeInstaller" on Linux, "KeloOfficeInstaller.exe" on Windows.
[[nodiscard]] std::string_view engine_file_name();

// Full path of the running executable, or the system's error text.
[[nodiscard]] Result<std::filesystem::path> current_executable_path();

// Process-wide set-up before any child or pipe exists (on POSIX: a write to a
// dead engine must fail with EPIPE instead of killing the host).
void prepare_process();

// Hands a path to the desktop's file manager / default opener as a process
// of its own, without a shell and without waiting. Fails when that process
// cannot be started, with the system's error text, and on Linux for a path
// that is not absolute ("not an absolute path").
[[nodiscard]] Status launch_file_manager(std::string_view path);

}  // namespace kelo::platform

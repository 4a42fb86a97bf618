#pragma once
// The command line an administrator types: --help, --version and /? in either mode, and
// the silent commands (install, update, uninstall), checked before the engine is started
// so that every mistake ends the same way, with the usage and exit status 2.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelo {

enum class InfoRequest { None, Help, Version };

// "--help" or "/?" anywhere is Help, "--version" Version (the first one given counts);
// the arguments without the program path.
[[nodiscard]] InfoRequest info_request(std::span<const std::string> arguments);

// The name the program was started by (the base name of its path), for the usage text.
[[nodiscard]] std::string program_name(std::span<const std::string> arguments_with_path);

[[nodiscard]] std::string usage_text(std::string_view program);
[[nodiscard]] std::string version_text();

// Why a silent command line (without the program path; silent switches anywhere) is not
// one an administrator can run; nothing when it is.
[[nodiscard]] std::optional<std::string> silent_usage_error(std::span<const std::string> arguments);

}  // namespace kelo

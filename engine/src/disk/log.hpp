// The engine's log: one file in the data folder, shared by every engine process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kelo::log {

enum class Echo { None, Stderr };

// Opens the log file for appending (creating its folder). A log that cannot be opened is
// not an error: messages then only go to standard error when echo is on.
void open(const std::filesystem::path& file, Echo echo);

void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

// Logs stay small: the current file is moved aside once it passes this size.
inline constexpr std::uintmax_t kRotateBytes = 1024 * 1024;

}  // namespace kelo::log

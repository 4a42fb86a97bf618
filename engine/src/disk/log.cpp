/*
 * Every message goes through one process-wide sink, a file handle and an echo setting behind a
 * single mutex. open() fills it in; until then, or when the file cannot be opened, warnings and
 * errors still reach standard error while echo is on, and info lines are dropped. The size limit
 * is looked at only in open(), so the log of a running engine may grow past it.
 */
#include "disk/log.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"

namespace kelo::log {

namespace {

struct Sink {
    std::mutex mutex;
    FileHandle file;
    Echo echo = Echo::Stderr;
};

Sink& sink() {
    static Sink instance;
    return instance;
}

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const std::tm parts = platform::utc_parts(seconds);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text.data();
}

void write(std::string_view level, std::string_view message, bool echo_level) {
    // Built before the lock is taken, so threads wait only for the output itself; lines can
    // therefore land slightly out of timestamp order.
    const std::string line = timestamp() + " [" + std::to_string(platform::process_id()) + "] " +
                             std::string(level) + " " + std::string(message) + "\n";
    auto& s = sink();
    const std::lock_guard lock(s.mutex);
    // One write per line: appends from concurrent engines do not interleave.
    if (s.file.is_open()) std::ignore = s.file.write_all(line);
    if (s.echo == Echo::Stderr && echo_level) {
        std::fprintf(stderr, "%s %.*s\n", std::string(level).c_str(),
                     static_cast<int>(message.size()), message.data());
    }
}

}  // namespace

void open(const std::filesystem::path& file, Echo echo) {
    auto& s = sink();
    // Held to the end of the function and not recursive: nothing called from here may log, or it
    // would wait on itself.
    const std::lock_guard lock(s.mutex);
    s.echo = echo;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The log and its predecessor are reached only in the logs folder itself, never through
    // a link: a link planted as the log must not have lines appended to what it names.
    const auto folder = RealFolder::open(file.parent_path(), ec);
    // The echo setting is already in force here, so giving up on the file still leaves warnings
    // visible.
    if (!folder) return;
    const auto name = file.filename().string();
    s.file = folder->open_file(name, FileOpen::Append, ec);
    if (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_supported) {
        std::ignore = folder->remove_file(name);
        s.file = folder->open_file(name, FileOpen::Append, ec);
    }
    const auto size = s.file.is_open() ? s.file.size() : std::nullopt;
    // A log of exactly 1048576 bytes stays; one byte more and "engine.log" becomes "engine.log.1".
    // The open handle follows the renamed file, hence the second open; if the move fails,
    // appending goes on in the large file.
    if (size && *size > static_cast<std::int64_t>(kRotateBytes) &&
        !move_entry(*folder, name, *folder, name + ".1"))
        s.file = folder->open_file(name, FileOpen::Append, ec);
}

void info(std::string_view message) { write("info", message, false); }
void warn(std::string_view message) { write("warn", message, true); }
void error(std::string_view message) { write("error", message, true); }

}  // namespace kelo::log

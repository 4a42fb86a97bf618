#include "disk/log.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file.hpp"
#include "platform/platform.hpp"

namespace kelo::log {

namespace {

struct Sink {
    std::mutex mutex;
    File file;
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
    const std::string line = timestamp() + " [" + std::to_string(platform::process_id()) + "] " +
                             std::string(level) + " " + std::string(message) + "\n";
    auto& s = sink();
    const std::lock_guard lock(s.mutex);
    if (s.file) {
        // One write per line: appends from concurrent engines do not interleave.
        std::fwrite(line.data(), 1, line.size(), s.file.get());
        std::fflush(s.file.get());
    }
    if (s.echo == Echo::Stderr && echo_level) {
        std::fprintf(stderr, "%s %.*s\n", std::string(level).c_str(),
                     static_cast<int>(message.size()), message.data());
    }
}

}  // namespace

void open(const std::filesystem::path& file, Echo echo) {
    auto& s = sink();
    const std::lock_guard lock(s.mutex);
    s.echo = echo;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > kRotateBytes) {
        auto previous = file;
        previous += ".1";
        std::filesystem::rename(file, previous, ec);
    }
    s.file = platform::open_file(file, platform::OpenMode::Append);
}

void info(std::string_view message) { write("info", message, false); }
void warn(std::string_view message) { write("warn", message, true); }
void error(std::string_view message) { write("error", message, true); }

}  // namespace kelo::log

// Linux facts and actions: /proc/self/exe, SIGPIPE, the desktop opener `gio open`.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "../lib/platform.hpp"
#include "../lib/process.hpp"
#include "fd.hpp"
#include "file_uri.hpp"

namespace kelo::platform {

std::string_view engine_file_name() { return "KeloOfficeInstaller"; }

Result<std::filesystem::path> current_executable_path() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Failure{error.message()};
    return exe;
}

void prepare_process() {
    // A control line to an engine that has gone must fail with EPIPE
    // ("Broken pipe") instead of ending the host.
    ::signal(SIGPIPE, SIG_IGN);
}

namespace {

// The usual program search through PATH, like execvp, without a shell.
std::optional<std::filesystem::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty()) {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0 &&
                !std::filesystem::is_directory(candidate)) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace

Status launch_file_manager(std::string_view path) {
    // A relative or empty path would be taken from the host's own working
    // folder, which means nothing to the page.
    if (path.empty() || path.front() != '/') return Failure{"not an absolute path"};
    std::optional<std::filesystem::path> gio = find_program("gio");
    if (!gio) return Failure{system_error_text(ENOENT)};
    // A file:// URI can never be read as an option, whatever the path holds.
    Result<std::unique_ptr<ChildProcess>> child = spawn_process(
        {*gio, {"open", file_uri_for(path)}, StdioMode::Inherit, CreationFlags::None});
    if (!child.ok()) return Failure{child.error()};
    child.value()->release();  // no waiting, no handle kept; reaped in the background
    return {};
}

}  // namespace kelo::platform

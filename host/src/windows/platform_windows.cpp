// Windows facts and actions: the module path, and the system's file manager
// started by its full path.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "../lib/platform.hpp"
#include "process_windows.hpp"
#include "win_util.hpp"

namespace kelo::platform {

std::string_view engine_file_name() { return "KeloOfficeInstaller.exe"; }

Result<std::filesystem::path> current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return Failure{win::error_text(::GetLastError())};
        if (length < size) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return Failure{win::error_text(ERROR_INSUFFICIENT_BUFFER)};
        buffer.resize(buffer.size() * 2);
    }
}

// A write to a pipe whose reader has gone fails with an error code on Windows;
// it never ends the writer, so there is nothing to ignore. The C runtime's
// text mode would turn each line feed the host writes into CR LF: the host's
// messages end in a line feed alone, as on every other system.
// A GUI program started without redirection has no streams to change.
void prepare_process() {
    for (FILE* stream : {stdout, stderr}) {
        const int fd = ::_fileno(stream);
        if (fd >= 0 && ::_get_osfhandle(fd) >= 0) ::_setmode(fd, _O_BINARY);
    }
}

namespace {

// The shared Windows folder (not a per-user one that terminal sessions may get).
Result<std::filesystem::path> windows_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    UINT length = ::GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length > buffer.size()) {
        buffer.resize(length);
        length = ::GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size()) return Failure{win::error_text(::GetLastError())};
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

}  // namespace

Status launch_file_manager(std::string_view path) {
    // explorer.exe reads an argument that begins with "/" or "," as its own
    // switches ("/select,…", "/root,…", "/e,…"): such a path could open
    // something other than what was asked for, so it is refused.
    if (!path.empty() && (path.front() == '/' || path.front() == ',')) {
        return Failure{win::error_text(ERROR_BAD_PATHNAME)};
    }
    Result<std::filesystem::path> folder = windows_folder();
    if (!folder.ok()) return Failure{folder.error()};
    // By its full path: never an explorer.exe that happens to sit in the
    // host's own folder or the working directory. The path always in quotes:
    // explorer.exe splits an unquoted argument at "," and "=" as well.
    Result<std::unique_ptr<ChildProcess>> child =
        win::spawn_process({folder.value() / L"explorer.exe",
                            {std::string(path)},
                            StdioMode::Inherit,
                            CreationFlags::None},
                           win::Quoting::Always);
    if (!child.ok()) return Failure{child.error()};
    child.value()->release();  // no waiting, no handle kept
    return {};
}

}  // namespace kelo::platform

// KeloOffice on Windows, a GUI program (no console window of its own): the
// silent launcher or the interactive window.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../lib/assets.hpp"
#include "../lib/startup.hpp"
#include "webview2/window.hpp"
#include "win_util.hpp"

#ifndef KELO_DEVELOPER_FEATURES
#error "the build defines KELO_DEVELOPER_FEATURES (1 in Debug builds)"
#endif

namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Started from a console without redirection, a GUI program has no standard
// streams. Where the parent has a console, the missing ones are connected to
// it, so the silent launcher's messages (and the engine's output, which
// inherits them) still reach the user. Streams the program was given, such
// as a redirection to a file or pipe, are kept as they are. Only in silent
// mode: a window attached to a console would end with it (Ctrl+C, closing
// the console), install or not.
void attach_parent_console() {
    const bool out = usable(::GetStdHandle(STD_OUTPUT_HANDLE));
    const bool err = usable(::GetStdHandle(STD_ERROR_HANDLE));
    if ((out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* ignored = nullptr;
    if (!out) {
        ::freopen_s(&ignored, "CONOUT$", "w", stdout);
        ::SetStdHandle(STD_OUTPUT_HANDLE, ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                        OPEN_EXISTING, 0, nullptr));
    }
    if (!err) {
        ::freopen_s(&ignored, "CONOUT$", "w", stderr);
        ::SetStdHandle(STD_ERROR_HANDLE, ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                       OPEN_EXISTING, 0, nullptr));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // First of all: DLLs loaded from now on come from the system folder only,
    // never from the program's folder (often Downloads, where anything may
    // have been put) or the working directory. WebView2Loader.dll is loaded
    // by its full path.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(kelo::win::to_utf8(argv[i]));
    if (kelo::choose_mode(arguments) == kelo::Mode::Silent) attach_parent_console();
    return kelo::host_main(arguments, [] {
        return kelo::windows::run_interactive(kelo::embedded::page_assets(),
                                              KELO_DEVELOPER_FEATURES
                                                  ? kelo::windows::DeveloperFeatures::On
                                                  : kelo::windows::DeveloperFeatures::Off);
    });
}

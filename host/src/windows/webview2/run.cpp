// Interactive mode on Windows: COM on the UI thread, the main window with its
// web view, the message loop.

#include <objbase.h>

#include <iostream>

#include "../../lib/identity.hpp"
#include "../../lib/startup.hpp"
#include "../win_util.hpp"
#include "web_view.hpp"

namespace kelo::windows {

namespace {

void report(const std::string& line) {
    std::cerr << line << "\n";
    std::cerr.flush();
}

// A GUI user sees no stderr: every failure to start the window gets a box
// first, then the line on stderr.
void show_start_failure(const std::string& cause) {
    const std::wstring text =
        win::to_wide(std::string(identity::kProductName) + " cannot start:\n\n" + cause)
            .value_or(L"Kelo Office Apps Installer cannot start.");
    ::MessageBoxW(nullptr, text.c_str(), L"Kelo Office Apps Installer",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

int run_window(const WindowOptions& options) {
    static constexpr std::string_view kFailure = "error while running Kelo Office Apps Installer: ";
    // WebView2 and the file dialog need a single-threaded apartment.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        show_start_failure("COM could not be started");
        report(std::string(kFailure) + "COM could not be started");
        return 1;
    }
    int status = 0;
    try {
        std::optional<RuntimeLoader> runtime = options.runtime;
        if (!runtime) {
            Result<RuntimeLoader> loader = load_runtime_loader();
            if (!loader.ok()) {
                // The loader ships beside the program: without it the runtime cannot be reached.
                const std::string text = "the WebView2 loader cannot be loaded: " + loader.error();
                ::MessageBoxW(nullptr,
                              L"Kelo Office Apps Installer cannot start: a file of the program "
                              L"(WebView2Loader.dll) is missing or damaged. Download the installer "
                              L"again.",
                              L"Kelo Office Apps Installer", MB_OK | MB_ICONERROR);
                report(std::string(kFailure) + text);
                ::CoUninitialize();
                return 1;
            }
            runtime = loader.value();
        }
        WebViewHost host(options, ::GetModuleHandleW(nullptr));
        host.start(*runtime);
        MSG message{};
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (host.failure()) {
            report(*host.failure());
            status = 1;
        }
    } catch (const std::exception& error) {
        // The window could not be made (class registration, window creation).
        show_start_failure(error.what());
        report(std::string(kFailure) + error.what());
        status = 1;
    }
    ::CoUninitialize();
    return status;
}

int run_interactive(const AssetBundle& page, DeveloperFeatures developer) {
    return run_window({&page, std::nullopt, [] { return resolve_engine_path(); }, developer});
}

}  // namespace kelo::windows

#pragma once
// The interactive window of the Windows build: a Win32 main window hosting
// Microsoft Edge WebView2 with the page served from memory and the page
// bridge (docs/windows.md).

#include <chrono>
#include <optional>

#include "../../lib/assets.hpp"
#include "../../lib/engine_bridge.hpp"
#include "environment.hpp"

namespace kelo::windows {

// Context menu, developer tools and the browser's accelerator keys: on only
// in Debug builds.
enum class DeveloperFeatures { Off, On };

struct WindowOptions {
    const AssetBundle* page = nullptr;
    // Empty: WebView2Loader.dll beside the executable. Tests pass a double.
    std::optional<RuntimeLoader> runtime;
    EngineLocator locate_engine;
    DeveloperFeatures developer = DeveloperFeatures::Off;
    // Failures of the web view's processes are recovered from up to
    // kMaxRecoveries times within this span; one more ends the program.
    std::chrono::milliseconds recovery_span{std::chrono::minutes(1)};
};

// Runs the main window until the application ends; 0 on a normal end. On
// failure shows a message box, writes "error while running Kelo Office Apps
// Installer: " and the cause to stderr and returns 1.
[[nodiscard]] int run_window(const WindowOptions& options);

// The program's interactive mode: run_window with the runtime's loader and
// the engine beside the executable.
[[nodiscard]] int run_interactive(const AssetBundle& page, DeveloperFeatures developer);

}  // namespace kelo::windows

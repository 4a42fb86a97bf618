#pragma once
// The interactive window of the Windows build: a Win32 main window hosting
// Microsoft Edge WebView2 with the page served from memory. Its backend needs
// the WebView2 SDK, which this tree cannot obtain; docs/windows.md lists what
// that backend has to provide. Until it is added the build links
// unavailable.cpp, which ends the program with the host's start-up failure.

namespace kelo::windows {

// Runs the main window until the application ends; 0 on a normal end. On
// failure writes "error while running Kelo Office Apps Installer: " and the
// cause to stderr and returns non-zero.
[[nodiscard]] int run_interactive();

}  // namespace kelo::windows

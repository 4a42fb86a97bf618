#pragma once
// The script the Windows backend gives WebView2 to run in every document it
// creates (AddScriptToExecuteOnDocumentCreated): the shared bridge script
// with WebView2's transport piece, defining window.__KELO_HOST__ only in the
// top document of the app's own page. Plain text work: the tests also build
// it with the build machine's compiler and run it in Chromium.

#include <string>
#include <string_view>

namespace kelo::windows {

[[nodiscard]] std::string webview2_bridge_script(std::string_view token);

}  // namespace kelo::windows

#pragma once
// The one seam between the backend and the WebView2 runtime: the loader's
// entry points, with the signatures of the SDK's functions. The program takes
// them from the runtime's loader beside the executable; the tests pass a
// double of their own.

#include <windows.h>

#include "../../lib/result.hpp"
#include "WebView2.h"
#include "com.hpp"

namespace kelo::windows {

using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// The loader's file name, beside KeloOffice.exe.
inline constexpr wchar_t kLoaderFileName[] = L"WebView2Loader.dll";

using GetAvailableVersion = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
using CompareVersions = HRESULT(STDMETHODCALLTYPE*)(PCWSTR first, PCWSTR second, int* result);

struct RuntimeLoader {
    CreateEnvironment create = nullptr;
    GetAvailableVersion available_version = nullptr;
    CompareVersions compare = nullptr;
};

// The oldest runtime the host works with: custom scheme registration
// (ICoreWebView2EnvironmentOptions4, which serves kelo://app) came with SDK
// 1.0.1587.40 for runtime 110.0.1587.40. Everything else the host calls is
// older, or asked for by QueryInterface with a fallback. Asked for as
// TargetCompatibleBrowserVersion and checked at start-up; an older runtime
// gets the runtime box.
inline constexpr wchar_t kMinimumRuntimeVersion[] = L"110.0.1587.40";

// Loads WebView2Loader.dll by its full path beside the executable (never by
// name: the program's folder may hold anything) and returns its entry points.
// Failure: "<path>: <system text>".
[[nodiscard]] Result<RuntimeLoader> load_runtime_loader();

// Environment options for the app: the page's own scheme (kelo://app/...)
// registered as secure with an authority, and kMinimumRuntimeVersion as the
// oldest runtime it asks for.
[[nodiscard]] ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace kelo::windows

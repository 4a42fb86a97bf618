#pragma once
// The one seam between the backend and the WebView2 runtime: the function
// that starts creating an environment, with the signature of the SDK's
// CreateCoreWebView2EnvironmentWithOptions. The program takes it from the
// runtime's loader beside the executable; the tests pass a double of their own.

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

struct RuntimeLoader {
    CreateEnvironment create;
};

// Loads WebView2Loader.dll by its full path beside the executable (never by
// name: the program's folder may hold anything) and returns its entry point.
// Failure: "<path>: <system text>".
[[nodiscard]] Result<RuntimeLoader> load_runtime_loader();

// Environment options for the app: the page's own scheme (kelo://app/...)
// registered as secure with an authority, and the runtime version the SDK
// headers were made for as the oldest runtime it asks for.
[[nodiscard]] ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace kelo::windows

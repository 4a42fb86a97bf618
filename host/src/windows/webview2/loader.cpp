// The WebView2 runtime's loader. The static loader library of the SDK is built
// for MSVC (security cookie, control-flow guard, MSVC's thread-safe statics)
// and does not link with mingw-w64, so the program ships WebView2Loader.dll
// beside itself and loads it here, by full path only.

#include "../../lib/platform.hpp"
#include "../win_util.hpp"
#include "environment.hpp"

namespace kelo::windows {

Result<RuntimeLoader> load_runtime_loader() {
    Result<std::filesystem::path> exe = platform::current_executable_path();
    if (!exe.ok()) return Failure{exe.error()};
    const std::filesystem::path path = exe.value().parent_path() / kLoaderFileName;
    // A full path finds exactly this file; LOAD_LIBRARY_SEARCH_SYSTEM32 makes
    // the DLLs it needs come from the system folder only.
    HMODULE loader = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loader == nullptr) return Failure{path.string() + ": " + win::error_text(::GetLastError())};
    const auto entry = [loader](const char* name) {
        return reinterpret_cast<void*>(::GetProcAddress(loader, name));
    };
    RuntimeLoader found{
        reinterpret_cast<CreateEnvironment>(entry("CreateCoreWebView2EnvironmentWithOptions")),
        reinterpret_cast<GetAvailableVersion>(
            entry("GetAvailableCoreWebView2BrowserVersionString")),
        reinterpret_cast<CompareVersions>(entry("CompareBrowserVersions"))};
    if (found.create == nullptr || found.available_version == nullptr || found.compare == nullptr)
        return Failure{path.string() + ": " + win::error_text(::GetLastError())};
    return found;  // the loader stays loaded for the life of the process
}

}  // namespace kelo::windows

// The runtime double as WebView2Loader.dll, for KeloOffice.exe itself: it
// exports the loader's entry point, and once the start-up hook has focused
// the web view it loads the entry document like the browser and writes one
// JSON object of what it saw to the file KELO_WEBVIEW2_DOUBLE_JOURNAL names.
// Its behaviour comes from the environment:
//   KELO_WEBVIEW2_DOUBLE_RUNTIME_VERSION  the runtime's version (default: the
//                                         one the SDK headers were made for)
//                                         ("none": no runtime installed)
//   KELO_WEBVIEW2_DOUBLE_FAIL             "environment" or "controller": that
//                                         creation completes with E_FAIL;
//                                         "access-denied", "in-use" or
//                                         "disk-full": the environment does,
//                                         as the runtime documents those causes
//   KELO_WEBVIEW2_DOUBLE_LOAD             a DLL the runtime loads by name

#include <filesystem>
#include <fstream>

#include "runtime_double.hpp"

namespace {

using kelo::webview2_double::Behaviour;
using kelo::webview2_double::Journal;
using kelo::webview2_double::Page;

std::string utf8(const std::wstring& wide) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

Behaviour behaviour_from_environment() {
    Behaviour behaviour;
    if (std::wstring version = variable(L"KELO_WEBVIEW2_DOUBLE_RUNTIME_VERSION");
        !version.empty()) {
        behaviour.runtime_version = version == L"none" ? L"" : version;
    }
    const std::wstring fail = variable(L"KELO_WEBVIEW2_DOUBLE_FAIL");
    if (fail == L"environment") behaviour.environment_result = E_FAIL;
    if (fail == L"controller") behaviour.controller_result = E_FAIL;
    if (fail == L"access-denied") behaviour.environment_result = E_ACCESSDENIED;
    if (fail == L"in-use") behaviour.environment_result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (fail == L"disk-full") behaviour.environment_result = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    behaviour.load_by_name = variable(L"KELO_WEBVIEW2_DOUBLE_LOAD");
    return behaviour;
}

void record(Page& page) {
    // After the start-up hook (shown, brought to the front, focus moved in).
    const Journal journal = page.wait_for([](const Journal& j) { return j.focused; });
    const kelo::webview2_double::Response entry = page.request(L"kelo://app/index.html");
    nlohmann::json seen = {
        {"entryStatus", entry.status},
        {"entryContentType", entry.header("Content-Type")},
        {"entryCsp", entry.header("Content-Security-Policy")},
        {"settings", journal.settings_json()},
        {"scripts", journal.scripts.size()},
        {"navigated", journal.navigated.empty() ? "" : utf8(journal.navigated.front())},
        {"userDataFolder", utf8(journal.user_data_folder)},
        {"browserFolderGiven", journal.browser_folder_given},
        {"visible", journal.visible},
        {"focused", journal.focused},
        {"foregroundAtFocus", journal.foreground_at_focus},
        {"plantedLoaded", journal.planted_loaded},
        {"wrongThreadCalls", journal.wrong_thread_calls},
        {"nestedLoops", journal.nested_loops},
        {"scriptsReadyAtDocuments", journal.scripts_ready_at_documents},
        {"bounds",
         {journal.bounds.right - journal.bounds.left, journal.bounds.bottom - journal.bounds.top}},
        // Whether the program is attached to a console: a window must not be.
        {"hasConsole", ::GetConsoleWindow() != nullptr},
    };
    const std::wstring path = variable(L"KELO_WEBVIEW2_DOUBLE_JOURNAL");
    if (path.empty()) return;
    // Written whole under another name, then renamed: a reader never sees half of it.
    const std::wstring part = path + L".part";
    std::ofstream(std::filesystem::path(part), std::ios::binary) << seen.dump() << "\n";
    ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// One session for the life of the program, whatever environments it makes.
void start_session() {
    static const bool session = [] {
        kelo::webview2_double::play_page(record, behaviour_from_environment());
        return true;
    }();
    (void)session;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
    start_session();
    return kelo::webview2_double::available_version(browser_folder, version);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CompareBrowserVersions(PCWSTR first, PCWSTR second, int* result) {
    return kelo::webview2_double::compare_versions(first, second, result);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    start_session();
    return kelo::webview2_double::create_environment(browser_folder, user_data_folder, options,
                                                     done);
}

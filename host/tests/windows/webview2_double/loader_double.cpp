// The runtime double as WebView2Loader.dll, for KeloOffice.exe itself: it
// exports the loader's entry point, and once the page is navigated it loads
// the entry document like the browser and writes one JSON object of what it
// saw to the file KELO_WEBVIEW2_DOUBLE_JOURNAL names.

#include <fstream>

#include "runtime_double.hpp"

namespace {

std::string utf8(const std::wstring& wide) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

void record(kelo::webview2_double::Page& page) {
    using kelo::webview2_double::Journal;
    const kelo::webview2_double::Response entry = page.request(L"kelo://app/index.html");
    const Journal journal = page.journal();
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
    };
    wchar_t path[MAX_PATH];
    if (::GetEnvironmentVariableW(L"KELO_WEBVIEW2_DOUBLE_JOURNAL", path, MAX_PATH) == 0) return;
    std::ofstream(path, std::ios::binary) << seen.dump() << "\n";
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    kelo::webview2_double::play_page(record);
    return kelo::webview2_double::create_environment(browser_folder, user_data_folder, options,
                                                     done);
}

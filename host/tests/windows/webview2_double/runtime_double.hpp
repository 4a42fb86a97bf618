#pragma once
// A double of the WebView2 runtime, written for the tests from what the
// backend expects of it: it implements the SDK interfaces the backend uses
// (compiled against the real WebView2.h) and plays the page.
//
// In process (windows_tests), the test passes create_environment to the
// backend and plays the page from a thread of its own through Page, whose
// calls run on the UI thread. Built as WebView2Loader.dll it stands beside a
// copy of KeloOffice.exe, exports the SDK's entry point, loads the entry
// document and writes what it saw to the file KELO_WEBVIEW2_DOUBLE_JOURNAL names.

#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "WebView2.h"

namespace kelo::webview2_double {

// What the double was told, in the order it happened.
struct Journal {
    bool browser_folder_given = false;
    std::wstring user_data_folder;
    std::wstring target_version;
    // The options' Language, and what the runtime then gives the page as
    // navigator.languages: that language when one is set, else the user's
    // display languages, as the runtime documents.
    std::wstring language;
    std::vector<std::wstring> page_languages;
    struct Scheme {
        std::wstring name;
        BOOL secure = FALSE, authority = FALSE;
        UINT32 allowed_origins = 0;
    };
    std::vector<Scheme> schemes;
    std::vector<std::wstring> scripts;    // AddScriptToExecuteOnDocumentCreated
    std::vector<std::wstring> filters;    // AddWebResourceRequestedFilter
    std::vector<std::wstring> navigated;  // Navigate
    // Settings as the backend left them.
    BOOL context_menus = TRUE, dev_tools = TRUE, status_bar = TRUE, zoom = TRUE,
         accelerator_keys = TRUE, host_objects = TRUE, web_messages = TRUE;
    HWND parent = nullptr;
    RECT bounds{};
    bool visible = false, focused = false, closed = false;
    // The items of every batch PostWebMessageAsJson sent, in order.
    std::vector<nlohmann::json> to_page;
    int batches = 0;

    [[nodiscard]] nlohmann::json settings_json() const;
};

struct Response {
    bool answered = false;
    int status = 0;
    std::wstring reason;
    std::string headers;  // as given, CRLF-separated
    std::string body;
    [[nodiscard]] std::string header(std::string_view name) const;
};

// The page side, for a test's own thread: every call runs on the UI thread
// and waits for it.
class Page {
  public:
    // WebResourceRequested for `uri`, as the browser raises it for a document
    // or a script of the page.
    Response request(const std::wstring& uri);
    // NavigationStarting for `uri`: true when the backend let it go on.
    bool navigate(const std::wstring& uri, bool user_initiated);
    // NewWindowRequested for `uri`: true when a window would open.
    bool open_window(const std::wstring& uri);
    // WebMessageReceived with a text, as chrome.webview.postMessage sends it,
    // from a document at `source`.
    void post(const std::string& message, const std::wstring& source);
    // Waits (bounded) until the page got `count` batch items, returns them all.
    std::vector<nlohmann::json> wait_for_items(std::size_t count, DWORD timeout_ms = 10000);
    // A copy of the journal, taken on the UI thread.
    Journal journal();
    // Closes the main window as its close button does.
    void close_window();
};

// The double's CreateCoreWebView2EnvironmentWithOptions.
HRESULT STDMETHODCALLTYPE create_environment(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// Runs `play` on a thread of its own once the backend has navigated to its
// first page; the test joins it with finish_page().
void play_page(std::function<void(Page&)> play);
void finish_page();

// The journal as the last window left it (after run_window returned).
Journal final_journal();

}  // namespace kelo::webview2_double

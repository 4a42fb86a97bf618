#pragma once
// A double of the WebView2 runtime, written for the tests from what the
// backend expects of it: it implements the SDK interfaces the backend uses
// (compiled against the real WebView2.h) and plays the page. It fails where
// the runtime does: calls from another thread than the UI thread get
// RPC_E_WRONG_THREAD, the environment and the controller come later from the
// message loop (and can be told to fail), a TargetCompatibleBrowserVersion
// that is not a runtime version, or newer than its own, is refused, and it
// raises ProcessFailed when asked to.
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

// How the double behaves, set before the backend creates the environment
// (play_page(); as WebView2Loader.dll from environment variables, see
// loader_double.cpp). The runtime's own version decides which
// TargetCompatibleBrowserVersion it accepts.
struct Behaviour {
    // Empty: no runtime installed.
    std::wstring runtime_version = KELO_DOUBLE_RUNTIME_VERSION;
    // The result the environment's and the controller's completion handlers get.
    HRESULT environment_result = S_OK;
    HRESULT controller_result = S_OK;
    // What CreateCoreWebView2EnvironmentWithOptions itself returns (S_OK:
    // the environment follows in its completion handler).
    HRESULT create_result = S_OK;
    // The result AddScriptToExecuteOnDocumentCreated's completion handler gets.
    HRESULT script_result = S_OK;
    // A DLL the runtime loads by its plain name inside the program once the
    // environment is asked for, as the real runtime loads version.dll and
    // others; empty: none.
    std::wstring load_by_name;
};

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
    std::vector<std::wstring> scripts;  // AddScriptToExecuteOnDocumentCreated
    // For each document the web view made (navigation, reload): how many of
    // those scripts were ready by then. A script is ready only once its
    // completion handler has run, as the runtime documents: a document made
    // earlier runs without it.
    std::vector<int> scripts_ready_at_documents;
    // AddWebResourceRequestedFilter calls, deprecated where
    // AddWebResourceRequestedFilterWithRequestSourceKinds exists.
    int deprecated_filter_calls = 0;
    std::vector<std::wstring> filters;    // AddWebResourceRequestedFilter
    std::vector<std::wstring> navigated;  // Navigate
    // Settings as the backend left them.
    BOOL context_menus = TRUE, dev_tools = TRUE, status_bar = TRUE, zoom = TRUE,
         accelerator_keys = TRUE, host_objects = TRUE, web_messages = TRUE, pinch_zoom = TRUE,
         swipe_navigation = TRUE;
    HWND parent = nullptr;
    RECT bounds{};
    bool visible = false, focused = false, closed = false;
    int environments = 0;  // environments created
    int controllers = 0;   // controllers created
    int controllers_closed = 0;
    int reloads = 0;
    int focus_moves = 0;  // MoveFocus calls
    // At the first MoveFocus (the start-up hook's): the parent was the foreground window.
    bool foreground_at_focus = false;
    // Their reasons: PROGRAMMATIC keeps the page's own focus; NEXT and
    // PREVIOUS move it to the page's first or last element, as Tab would.
    std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focus_reasons;
    int position_notifications = 0;  // NotifyParentWindowPositionChanged calls
    // Controllers closed while one of the backend's handlers was on the
    // stack: the runtime documents Close as not to be called from its own
    // event handlers.
    int closed_in_handler = 0;
    bool planted_loaded = false;  // Behaviour::load_by_name was found
    // Calls from a thread other than the UI thread (answered RPC_E_WRONG_THREAD).
    int wrong_thread_calls = 0;
    // Messages dispatched while an event or completion handler was on the
    // stack: a nested message loop inside a handler (a modal dialog, a
    // message box), which WebView2 does not support.
    int nested_loops = 0;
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
// and waits for it, unless it says otherwise.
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
    // ProcessFailed of this kind, raised later from the message loop as the
    // runtime does; returns at once.
    void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // The user switches to another window and back (Alt+Tab twice).
    void switch_away_and_back();
    // The window is moved to a monitor of `dpi`: WM_DPICHANGED with the
    // rectangle Windows suggests, `suggested`.
    void change_dpi(UINT dpi, const RECT& suggested);
    // Waits (bounded) until the page got `count` batch items, returns them all.
    std::vector<nlohmann::json> wait_for_items(std::size_t count, DWORD timeout_ms = 30000);
    // Waits (bounded) until `done` holds for the journal; returns the last copy.
    Journal wait_for(const std::function<bool(const Journal&)>& done, DWORD timeout_ms = 30000);
    // A copy of the journal, taken on the UI thread.
    Journal journal();
    // Closes the main window as its close button does.
    void close_window();
    // Sends the main window a message, as Windows does, and returns its answer.
    LRESULT send_to_window(UINT message, WPARAM wparam, LPARAM lparam);
};

// The double's CreateCoreWebView2EnvironmentWithOptions.
HRESULT STDMETHODCALLTYPE create_environment(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
// GetAvailableCoreWebView2BrowserVersionString: the runtime's version, or
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and null without one.
HRESULT STDMETHODCALLTYPE available_version(PCWSTR browser_folder, LPWSTR* version);
// CompareBrowserVersions: -1, 0 or 1 by the four numbers (a channel suffix
// such as " beta" ignored); E_INVALIDARG for a text that is no version.
HRESULT STDMETHODCALLTYPE compare_versions(PCWSTR first, PCWSTR second, int* result);

// Starts a new session: a fresh journal, `behaviour` for the environments
// created from now on, and `play` run on a thread of its own once the backend
// has navigated to its first page; the test joins it with finish_page().
void play_page(std::function<void(Page&)> play, Behaviour behaviour = {});
void finish_page();

// The journal as the last window left it (after run_window returned).
Journal final_journal();

}  // namespace kelo::webview2_double

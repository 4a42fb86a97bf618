#include "web_view.hpp"

#include <shlobj.h>

#include <stdexcept>

#include "../../lib/identity.hpp"
#include "../win_util.hpp"
#include "asset_response.hpp"
#include "injected_script.hpp"

namespace kelo::windows {

using nlohmann::json;

namespace {

using EnvironmentDone = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                HRESULT, ICoreWebView2Environment*>;
using ControllerDone = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               HRESULT, ICoreWebView2Controller*>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using ContentLoading =
    Handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
            ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using ProcessFailedHandler =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

constexpr std::string_view kStartFailure = "error while running Kelo Office Apps Installer: ";

std::wstring wide(std::string_view text) { return win::to_wide(text).value_or(L""); }

std::string hresult_text(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return win::error_text(static_cast<DWORD>(result)) + " (" + code + ")";
}

std::wstring entry_address() {
    return wide(std::string(identity::kAssetScheme) + "://" + std::string(identity::kAssetHost) +
                "/" + std::string(identity::kEntryDocument));
}

// %LOCALAPPDATA%\com.kelo.office.installer: the program's own folder may be
// read-only, and its data belongs to the user.
std::wstring user_data_folder() {
    PWSTR base = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
    std::wstring folder = SUCCEEDED(result) && base != nullptr ? base : L"";
    ::CoTaskMemFree(base);
    if (folder.empty())
        throw std::runtime_error("no local application data folder: " + hresult_text(result));
    return folder + L"\\" + wide(identity::kIdentifier);
}

}  // namespace

class WebViewHost::Transport final : public PageTransport {
  public:
    Transport(MainWindow::Poster poster, WebViewHost& host)
        : poster_(std::move(poster)), host_(host) {}
    void post_to_ui(std::function<void()> task) override { poster_(std::move(task)); }
    void send_batch(std::string batch, std::function<void(Status)> done) override {
        // Records were checked as UTF-8 when they were read, so the text converts whole.
        std::optional<std::wstring> text = win::to_wide(batch);
        HRESULT result = E_INVALIDARG;
        if (text && host_.web_view_) result = host_.web_view_->PostWebMessageAsJson(text->c_str());
        Status status;
        if (FAILED(result))
            status = Failure{"the page did not take a batch: " + hresult_text(result)};
        // The message is queued in the page: it has taken the batch.
        poster_([done = std::move(done), status] { done(status); });
    }

  private:
    MainWindow::Poster poster_;
    WebViewHost& host_;
};

WebViewHost::WebViewHost(const WindowOptions& options, HINSTANCE instance)
    : options_(options), engine_state_(std::make_shared<EngineState>()) {
    if (options_.page == nullptr) throw std::runtime_error("no page assets");
    window_ = std::make_unique<MainWindow>(instance, [this](const RECT& client) {
        if (controller_) controller_->put_Bounds(client);
    });
    // The window got the keyboard focus (started, or back after Alt+Tab):
    // hand it on to the page, where the keys belong.
    window_->set_focus_handler([this] {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    });
    // The runtime places its popups and what it tells screen readers by the
    // window's place on the screen.
    window_->set_move_handler([this] {
        if (controller_) controller_->NotifyParentWindowPositionChanged();
    });
    window_->set_session_guard(
        [state = engine_state_] {
            std::lock_guard held(state->lock);
            return state->active_run.has_value();
        },
        [this] { stop_run_for_session_end(); });
}

// The session ends during a run: the engine gets its cancel line (written
// off the UI thread, like every control line) and a bounded time to stop,
// before Windows may end the process.
void WebViewHost::stop_run_for_session_end() {
    run_on_new_thread([state = engine_state_] { (void)engine_cancel(*state, std::nullopt); });
    const auto end = std::chrono::steady_clock::now() + kSessionEndWait;
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard held(engine_state_->lock);
            if (!engine_state_->active_run) return;
        }
        ::Sleep(20);
    }
}

WebViewHost::~WebViewHost() {
    if (bridge_) bridge_->detach();
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
}

void WebViewHost::start(RuntimeLoader runtime) {
    runtime_ = runtime;
    if (runtime_usable()) create_environment();
}

// The installed runtime (or the one WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names)
// is at least kMinimumRuntimeVersion, asked before an environment is made:
// an older one would start and then fail on the first interface it lacks.
bool WebViewHost::runtime_usable() {
    CoString version;
    const HRESULT got = runtime_.available_version(nullptr, version.put());
    if (FAILED(got) || version.view().empty()) {
        fail(Cause::NoRuntime,
             hresult_text(FAILED(got) ? got : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
        return false;
    }
    const std::wstring found(version.view());
    int order = 0;
    const HRESULT compared = runtime_.compare(found.c_str(), kMinimumRuntimeVersion, &order);
    if (FAILED(compared)) {
        fail(Cause::NoRuntime,
             "its version " + win::to_utf8(found) + " cannot be read: " + hresult_text(compared));
        return false;
    }
    if (order < 0) {
        fail(Cause::OldRuntime, win::to_utf8(found));
        return false;
    }
    return true;
}

// What the runtime documents for a failed environment or web view: no
// runtime, a user data folder it may not write, one that a browser process
// with other options already uses, a full disk. Anything else is said with
// the system's text.
WebViewHost::Cause WebViewHost::cause_of(HRESULT result, Cause otherwise) {
    switch (result) {
        case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
            return Cause::NoRuntime;
        case E_ACCESSDENIED:
            return Cause::DataFolder;
        case HRESULT_FROM_WIN32(ERROR_INVALID_STATE):
            return Cause::FolderInUse;
        case HRESULT_FROM_WIN32(ERROR_DISK_FULL):
        case HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL):
            return Cause::DiskFull;
        default:
            return otherwise;
    }
}

void WebViewHost::create_environment() {
    std::wstring folder;
    try {
        folder = user_data_folder();
        data_folder_ = folder;
    } catch (const std::exception& error) {
        fail(Cause::Other, error.what());
        return;
    }
    ComPtr<ICoreWebView2EnvironmentOptions> environment_options = make_environment_options();
    auto done =
        EnvironmentDone::make([this](HRESULT result, ICoreWebView2Environment* environment) {
            return on_environment(result, environment);
        });
    // No browser folder: the runtime installed on the machine, or the one
    // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, as the user set it.
    const HRESULT result =
        runtime_.create(nullptr, folder.c_str(), environment_options.get(), done.get());
    if (FAILED(result))
        fail(cause_of(result, Cause::Other),
             "the web view's environment could not be made: " + hresult_text(result));
}

HRESULT WebViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        const HRESULT failed = FAILED(result) ? result : E_POINTER;
        fail(cause_of(failed, Cause::Other),
             "the web view's environment could not be made: " + hresult_text(failed));
        return S_OK;
    }
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    // The runtime is there, so the window will show: the catalogue's engine
    // works while the web view is made and the page loads. Not earlier, so
    // that a machine without the runtime never runs an engine nobody asks for.
    // The commands are bound here, before any page can call them; once: an
    // environment made again after a failure keeps them.
    try {
        if (!commands_bound_) {
            bind_host_commands(registry_, engine_state_, options_.locate_engine, *this,
                               EarlyHello::start(options_.locate_engine));
            registry_.check_complete();
            commands_bound_ = true;
        }
    } catch (const std::exception& error) {
        fail(Cause::Other, error.what());
        return S_OK;
    }
    auto done = ControllerDone::make([this](HRESULT created, ICoreWebView2Controller* controller) {
        return on_controller(created, controller);
    });
    const HRESULT started =
        environment_->CreateCoreWebView2Controller(window_->handle(), done.get());
    if (FAILED(started))
        fail(cause_of(started, Cause::Other),
             "the web view could not be made: " + hresult_text(started));
    return S_OK;
}

HRESULT WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        const HRESULT failed = FAILED(result) ? result : E_POINTER;
        fail(cause_of(failed, Cause::Other),
             "the web view could not be made: " + hresult_text(failed));
        return S_OK;
    }
    if (window_->handle() == nullptr) return S_OK;  // closed meanwhile
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    const HRESULT got = controller_->get_CoreWebView2(web_view_.put());
    if (FAILED(got) || !web_view_) {
        fail(Cause::Other,
             "the web view could not be made: " + hresult_text(FAILED(got) ? got : E_POINTER));
        return S_OK;
    }
    try {
        configure_settings();
        add_handlers();
    } catch (const std::exception& error) {
        fail(Cause::Other, error.what());
        return S_OK;
    }
    RECT client{};
    ::GetClientRect(window_->handle(), &client);
    controller_->put_Bounds(client);
    controller_->put_IsVisible(TRUE);
    // The page follows once the bridge script is registered (on_bridge_ready).
    return S_OK;
}

void WebViewHost::on_bridge_ready() {
    if (!web_view_ || window_->handle() == nullptr) return;
    const std::wstring entry = entry_address();
    web_view_->Navigate(entry.c_str());
    // The start-up hook.
    window_->show_and_focus();
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewHost::configure_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(web_view_->get_Settings(settings.put())) || !settings) {
        throw std::runtime_error("the web view has no settings");
    }
    const BOOL developer = options_.developer == DeveloperFeatures::On ? TRUE : FALSE;
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_AreDefaultContextMenusEnabled(developer);
    settings->put_AreDevToolsEnabled(developer);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    // A touch screen could pinch the fixed layout out of shape, or swipe
    // back to nothing; runtimes without these interfaces lack the gestures too.
    if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
        pinch->put_IsPinchZoomEnabled(FALSE);
    }
    if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
        swipe->put_IsSwipeNavigationEnabled(FALSE);
    }
    // Reload, print, find and the other browser keys; runtimes older than
    // the interface have them on, which is all they can do.
    if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
        keys->put_AreBrowserAcceleratorKeysEnabled(developer);
    }
}

void WebViewHost::add_handlers() {
    EventRegistrationToken token{};
    const std::wstring filter = wide(std::string(identity::kAssetScheme) + "://" +
                                     std::string(identity::kAssetHost) + "/*");
    // Requests from the document, its frames and its workers alike; the older
    // call (deprecated where the newer one exists) covers the document only.
    if (auto current = web_view_.query<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
        current->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
            COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    } else {
        web_view_->AddWebResourceRequestedFilter(filter.c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    web_view_->add_WebResourceRequested(
        ResourceRequested::make([this](ICoreWebView2*,
                                       ICoreWebView2WebResourceRequestedEventArgs* args) {
            serve(args);
            return S_OK;
        }).get(),
        &token);
    // Only the app's own page: any other address stays where it is.
    web_view_->add_NavigationStarting(
        NavigationStarting::make([](ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs* args) {
            CoString uri;
            if (FAILED(args->get_Uri(uri.put())) || !is_own_page_uri(win::to_utf8(uri.view()))) {
                args->put_Cancel(TRUE);
            }
            return S_OK;
        }).get(),
        &token);
    // Handled without a new window: nothing opens.
    web_view_->add_NewWindowRequested(
        NewWindowRequested::make([](ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
        }).get(),
        &token);

    // One bridge for the window's life: a web view made again after a
    // failure gets the same script and token, and a new document.
    if (!bridge_) {
        bridge_ = PageBridge::create(std::make_shared<Transport>(window_->poster(), *this),
                                     registry_, make_bridge_token());
        // The close button asks the page first while a run is going.
        close_guard_ = guard_window_close(
            engine_state_, bridge_, [this] { window_->close(); }, window_->poster());
        window_->set_close_request(
            [this] { return close_guard_->request_close() == CloseDecision::Close; });
    }
    web_view_->add_ProcessFailed(
        ProcessFailedHandler::make([this](ICoreWebView2*,
                                          ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(kind);
            return S_OK;
        }).get(),
        &token);
    web_view_->add_ContentLoading(
        ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            bridge_->begin_document();
            return S_OK;
        }).get(),
        &token);
    web_view_->add_WebMessageReceived(
        MessageReceived::make([this](ICoreWebView2*,
                                     ICoreWebView2WebMessageReceivedEventArgs* args) {
            receive(args);
            return S_OK;
        }).get(),
        &token);
    // The script is ready only once its completion handler has run: the page
    // is navigated from there, so that its first document has the bridge.
    const std::wstring script = wide(webview2_bridge_script(bridge_->token()));
    const HRESULT added = web_view_->AddScriptToExecuteOnDocumentCreated(
        script.c_str(), ScriptAdded::make([this](HRESULT result, LPCWSTR) {
                            if (FAILED(result)) {
                                fail(Cause::Other,
                                     "the page bridge could not be added: " + hresult_text(result));
                            } else {
                                on_bridge_ready();
                            }
                            return S_OK;
                        }).get());
    if (FAILED(added))
        throw std::runtime_error("the page bridge could not be added: " + hresult_text(added));
}

void WebViewHost::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoString uri;
    if (FAILED(args->get_Request(request.put())) || !request ||
        FAILED(request->get_Uri(uri.put()))) {
        return;
    }
    std::optional<AssetResponse> found;
    try {
        found = respond_with_asset(*options_.page, win::to_utf8(uri.view()));
    } catch (const std::exception&) {
        return;  // a broken bundle: the request fails in the page
    }
    AssetResponse& answer = *found;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(
            answer.body.get(), answer.status, answer.reason.c_str(), answer.headers.c_str(),
            response.put()))) {
        args->put_Response(response.get());
    }
}

void WebViewHost::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // This event carries only the top-level document's messages (a frame's
    // come through its own object, which the host never listens to); the
    // sender's address is checked by the bridge with the token.
    CoString source, text;
    if (FAILED(args->get_Source(source.put())) ||
        FAILED(args->TryGetWebMessageAsString(text.put()))) {
        return;  // not a text: not our script
    }
    const std::string uri = win::to_utf8(source.view());
    // A refusal cannot be answered here (WebView2 has no reply to a post):
    // the message is dropped.
    (void)bridge_->receive(win::to_utf8(text.view()), PageSender{uri, Frame::Main});
}

// What the runtime documents for each kind: the browser process gone closes
// the web view for good, so it is made again from a new environment (the page
// starts again and finds a running install through the catalogue); a
// renderer gone leaves the web view on an error page, so the page is
// reloaded. The runtime restarts its other processes itself.
// A renderer that stops responding is reloaded like one that has gone.
// Failures are counted over the last recovery span: a window that failed
// now and then over a long install goes on.
void WebViewHost::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    while (!recoveries_.empty() && now - recoveries_.front() > options_.recovery_span) {
        recoveries_.pop_front();
    }
    recoveries_.push_back(now);
    if (recoveries_.size() > static_cast<std::size_t>(kMaxRecoveries)) {
        fail(Cause::Crashed,
             "the web view failed " + std::to_string(recoveries_.size()) + " times");
        return;
    }
    // From the window's queue, not inside the web view's own event handler.
    window_->poster()([this, browser] {
        if (failure_ || !web_view_) return;
        if (browser) {
            recreate();
        } else {
            web_view_->Reload();
        }
    });
}

void WebViewHost::recreate() {
    // Whatever was on its way to the old page stays there.
    bridge_->begin_document();
    controller_->Close();
    web_view_.reset();
    controller_.reset();
    environment_.reset();
    create_environment();
}

void WebViewHost::fail(Cause cause, std::string text) {
    if (failure_) return;
    const std::string product(identity::kProductName);
    const std::string minimum = win::to_utf8(kMinimumRuntimeVersion);
    std::string line = text;
    std::wstring message;
    switch (cause) {
        case Cause::NoRuntime:
            line = "the Microsoft Edge WebView2 Runtime is not installed or cannot start: " + text;
            message = wide(std::string(identity::kProductName) +
                           " needs the Microsoft Edge WebView2 Runtime, which is not installed on "
                           "this computer or cannot start.\n\nGet it from Microsoft at "
                           "https://developer.microsoft.com/microsoft-edge/webview2/ (the "
                           "Evergreen Runtime), then start the installer again.\n\n(" +
                           text + ")");
            break;
        case Cause::OldRuntime:
            line = "the Microsoft Edge WebView2 Runtime is too old: " + text + " (" + minimum +
                   " or newer is needed)";
            message = wide(product +
                           " needs a newer Microsoft Edge WebView2 Runtime: this "
                           "computer has version " +
                           text + ", and " + minimum +
                           " or newer is needed.\n\nUpdate it from Microsoft at "
                           "https://developer.microsoft.com/microsoft-edge/webview2/ (the "
                           "Evergreen Runtime), or ask your administrator, then start the "
                           "installer again.");
            break;
        case Cause::DataFolder:
            line = "its data folder cannot be written: " + text;
            message = wide(product + " cannot start: it cannot write its data folder (" +
                           win::to_utf8(data_folder_) +
                           "). Check that your account may write there, then start the installer "
                           "again.\n\n(" +
                           text + ")");
            break;
        case Cause::FolderInUse:
            line = "its data folder is in use by another instance: " + text;
            message = wide(product +
                           " cannot start: another window of the installer, started "
                           "differently, is using its data folder. Close the other "
                           "window, then start the installer again.\n\n(" +
                           text + ")");
            break;
        case Cause::DiskFull:
            line = "the disk is full: " + text;
            message = wide(product + " cannot start: the disk that holds its data folder (" +
                           win::to_utf8(data_folder_) +
                           ") is full. Free some space, then start the installer again.\n\n(" +
                           text + ")");
            break;
        case Cause::Crashed:
            message = wide(std::string(identity::kProductName) +
                           " has to close: its window stopped working (" + text +
                           "). Start the installer again; an installation that was running "
                           "goes on and shows up there.");
            break;
        case Cause::Other:
            message = wide(std::string(identity::kProductName) + " cannot start:\n\n" + text);
            break;
    }
    failure_ = std::string(kStartFailure) + line;
    // Shown from the window's queue: a message box inside a web view handler
    // would run its message loop with the handler on the stack. Owned by the
    // window, so that it stays in front of it and the window waits for it.
    window_->poster()([this, message] {
        ::MessageBoxW(window_->handle(), message.c_str(), wide(identity::kProductName).c_str(),
                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        window_->close();
    });
}

void WebViewHost::quit() { window_->close(); }

std::string WebViewHost::window_title() {
    HWND window = window_->handle();
    if (window == nullptr) return {};
    std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    return win::to_utf8(title);
}

json WebViewHost::inner_size() {
    HWND window = window_->handle();
    RECT client{};
    if (window != nullptr) ::GetClientRect(window, &client);
    const int dpi = window != nullptr ? static_cast<int>(::GetDpiForWindow(window)) : 96;
    return {{"width", ::MulDiv(client.right, USER_DEFAULT_SCREEN_DPI, dpi)},
            {"height", ::MulDiv(client.bottom, USER_DEFAULT_SCREEN_DPI, dpi)}};
}

bool WebViewHost::is_visible() {
    return window_->handle() != nullptr && ::IsWindowVisible(window_->handle());
}

}  // namespace kelo::windows

#include "runtime_double.hpp"

#include <array>
#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "webview2_stubs.hpp"

namespace kelo::webview2_double {

namespace {

std::string utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    return text;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          size);
    return result;
}

HRESULT co_copy(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.begin(), text.end(), *out);
    (*out)[text.size()] = L'\0';
    return S_OK;
}

// IUnknown for a stub: reference counting and the listed interfaces.
template <class Base, const IID&... kIids>
class Com : public Base {
  public:
    virtual ~Com() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || (IsEqualIID(iid, kIids) || ...)) {
            *out = static_cast<Base*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// An owned reference; enough for the double.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* adopt) : p(adopt) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset(T* adopt = nullptr) {
        if (p != nullptr) p->Release();
        p = adopt;
    }
};

// ---- what the double remembers, touched on the UI thread only ----

struct State {
    Journal journal;
    Behaviour behaviour;
    std::function<void(Page&)> play;
    std::thread player;
    HWND messages = nullptr;       // message-only window on the UI thread
    HHOOK message_hook = nullptr;  // sees every message the UI thread takes from its queue
    DWORD ui_thread = 0;           // the thread that asked for the environment
    int handler_depth = 0;         // the backend's handlers on the stack
    std::atomic<int> wrong_thread_calls{0};
    class WebView* web_view = nullptr;
};

// Never destroyed: as WebView2Loader.dll the double may be unloaded at
// process exit with its page thread still known here.
State& state() {
    static State* instance = new State();
    return *instance;
}

// Like the runtime: its objects may be used on the UI thread only.
bool off_ui_thread() {
    if (::GetCurrentThreadId() == state().ui_thread) return false;
    ++state().wrong_thread_calls;
    return true;
}
#define KELO_DOUBLE_UI_THREAD_ONLY() \
    if (off_ui_thread()) return RPC_E_WRONG_THREAD

// A handler of the backend's is running: a message dispatched meanwhile
// means a nested message loop inside it.
struct InHandler {
    InHandler() { ++state().handler_depth; }
    ~InHandler() { --state().handler_depth; }
    InHandler(const InHandler&) = delete;
    InHandler& operator=(const InHandler&) = delete;
};

template <class Handler>
struct Handlers {
    std::vector<Handler*> list;
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr) return E_INVALIDARG;
        handler->AddRef();
        list.push_back(handler);
        if (token != nullptr) token->value = static_cast<INT64>(list.size());
        return S_OK;
    }
    void clear() {
        for (Handler* handler : list) handler->Release();
        list.clear();
    }
    template <class Args>
    void raise(ICoreWebView2* sender, Args* args) {
        InHandler in;
        for (Handler* handler : list) handler->Invoke(sender, args);
    }
};

constexpr UINT kRunOnUi = WM_APP + 7;

void run_on_ui(const std::function<void()>& task) {
    ::SendMessageW(state().messages, kRunOnUi, 0, reinterpret_cast<LPARAM>(&task));
}

// Later, from the message loop, as the runtime completes its work.
void post_to_ui(std::function<void()> task) {
    auto* later = new std::function<void()>(std::move(task));
    if (!::PostMessageW(state().messages, kRunOnUi + 1, 0, reinterpret_cast<LPARAM>(later))) {
        delete later;
    }
}

LRESULT CALLBACK message_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if ((message == kRunOnUi || message == kRunOnUi + 1) && state().handler_depth > 0) {
        ++state().journal.nested_loops;
    }
    if (message == kRunOnUi) {  // sent: the sender owns the task
        (*reinterpret_cast<const std::function<void()>*>(lparam))();
        return 0;
    }
    if (message == kRunOnUi + 1) {  // posted: the task is ours
        std::unique_ptr<const std::function<void()>> task(
            reinterpret_cast<const std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Any message taken from the UI thread's queue while one of the backend's
// handlers is on the stack was taken by a loop inside it (a message box, a
// modal dialog), whatever window it is for.
LRESULT CALLBACK message_hook(int code, WPARAM removal, LPARAM message) {
    if (code == HC_ACTION && removal == PM_REMOVE && state().handler_depth > 0) {
        ++state().journal.nested_loops;
    }
    return ::CallNextHookEx(nullptr, code, removal, message);
}

void make_message_window() {
    State& s = state();
    if (s.messages != nullptr) return;
    s.message_hook =
        ::SetWindowsHookExW(WH_GETMESSAGE, message_hook, nullptr, ::GetCurrentThreadId());
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = message_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KeloWebView2Double";
    ::RegisterClassW(&window_class);
    s.messages = ::CreateWindowExW(0, L"KeloWebView2Double", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, window_class.hInstance, nullptr);
}

Journal snapshot() {
    Journal copy = state().journal;
    copy.wrong_thread_calls = state().wrong_thread_calls.load();
    return copy;
}

using Version = std::array<unsigned long, 4>;

// "156.0.4314.35": four numbers, nothing else.
std::optional<Version> parse_version(std::wstring_view text) {
    Version parts{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::size_t end = text.find(L'.', at);
        const bool last = i + 1 == parts.size();
        if (end == std::wstring_view::npos) end = text.size();
        if (last != (end == text.size())) return std::nullopt;
        const std::wstring_view part = text.substr(at, end - at);
        if (part.empty() || part.size() > 9 ||
            part.find_first_not_of(L"0123456789") != std::wstring_view::npos) {
            return std::nullopt;
        }
        parts[i] = std::stoul(std::wstring(part));
        at = end + 1;
    }
    return parts;
}

// The first WebView2 runtime released: no runtime version is older.
constexpr unsigned long kFirstRuntimeMajor = 86;

// What the runtime answers for TargetCompatibleBrowserVersion: anything but
// a runtime version is refused, and so is one newer than the runtime.
HRESULT check_target_version(std::wstring_view target, std::wstring_view own) {
    if (target.empty()) return S_OK;  // the runtime's default
    const std::optional<Version> wanted = parse_version(target);
    const std::optional<Version> have = parse_version(own);
    if (!wanted || (*wanted)[0] < kFirstRuntimeMajor || !have) return E_INVALIDARG;
    if (*wanted > *have) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return S_OK;
}

// ---- event arguments ----

class Stream;  // the response body is an IStream the backend made

class Request final
    : public Com<Stub<ICoreWebView2WebResourceRequest>, IID_ICoreWebView2WebResourceRequest> {
  public:
    explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_copy(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        return co_copy(L"GET", method);
    }

  private:
    std::wstring uri_;
};

class ResponseObject final
    : public Com<Stub<ICoreWebView2WebResourceResponse>, IID_ICoreWebView2WebResourceResponse> {
  public:
    Response seen;
};

class ResourceArgs final : public Com<Stub<ICoreWebView2WebResourceRequestedEventArgs>,
                                      IID_ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    explicit ResourceArgs(std::wstring uri) : request_(new Request(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        request_.p->AddRef();
        *request = request_.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response_ = static_cast<ResponseObject*>(response)->seen;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
    Response response_;

  private:
    Ref<Request> request_;
};

class NavigationArgs final : public Com<Stub<ICoreWebView2NavigationStartingEventArgs>,
                                        IID_ICoreWebView2NavigationStartingEventArgs> {
  public:
    NavigationArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_copy(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    BOOL cancel_ = FALSE;

  private:
    std::wstring uri_;
    bool user_;
};

class NewWindowArgs final : public Com<Stub<ICoreWebView2NewWindowRequestedEventArgs>,
                                       IID_ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_copy(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        new_window_ = window != nullptr;
        return S_OK;
    }
    BOOL handled_ = FALSE;
    bool new_window_ = false;

  private:
    std::wstring uri_;
};

class MessageArgs final : public Com<Stub<ICoreWebView2WebMessageReceivedEventArgs>,
                                     IID_ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    MessageArgs(std::wstring text, std::wstring source)
        : text_(std::move(text)), source_(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        return co_copy(source_, source);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        return co_copy(text_, text);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        return co_copy(wide(nlohmann::json(utf8(text_)).dump()), json);
    }

  private:
    std::wstring text_, source_;
};

class LoadingArgs final : public Com<Stub<ICoreWebView2ContentLoadingEventArgs>,
                                     IID_ICoreWebView2ContentLoadingEventArgs> {};

class FailureArgs final : public Com<Stub<ICoreWebView2ProcessFailedEventArgs>,
                                     IID_ICoreWebView2ProcessFailedEventArgs> {
  public:
    explicit FailureArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// ---- settings, web view, controller, environment ----

class Settings final
    : public Com<Stub<ICoreWebView2Settings6>, IID_ICoreWebView2Settings,
                 IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4,
                 IID_ICoreWebView2Settings5, IID_ICoreWebView2Settings6> {
  public:
#define KELO_DOUBLE_SETTING(Name, field)                         \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
        KELO_DOUBLE_UI_THREAD_ONLY();                            \
        *value = state().journal.field;                          \
        return S_OK;                                             \
    }                                                            \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
        KELO_DOUBLE_UI_THREAD_ONLY();                            \
        state().journal.field = value;                           \
        return S_OK;                                             \
    }
    KELO_DOUBLE_SETTING(AreDefaultContextMenusEnabled, context_menus)
    KELO_DOUBLE_SETTING(AreDevToolsEnabled, dev_tools)
    KELO_DOUBLE_SETTING(IsStatusBarEnabled, status_bar)
    KELO_DOUBLE_SETTING(IsZoomControlEnabled, zoom)
    KELO_DOUBLE_SETTING(AreBrowserAcceleratorKeysEnabled, accelerator_keys)
    KELO_DOUBLE_SETTING(AreHostObjectsAllowed, host_objects)
    KELO_DOUBLE_SETTING(IsWebMessageEnabled, web_messages)
    KELO_DOUBLE_SETTING(IsPinchZoomEnabled, pinch_zoom)
    KELO_DOUBLE_SETTING(IsSwipeNavigationEnabled, swipe_navigation)
#undef KELO_DOUBLE_SETTING
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        return S_OK;
    }
};

void start_player();

// ICoreWebView2_22 and everything before it: the current resource filter call.
class WebView final
    : public Com<
          Stub<ICoreWebView2_22>, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
          IID_ICoreWebView2_4, IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7,
          IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10, IID_ICoreWebView2_11,
          IID_ICoreWebView2_12, IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15,
          IID_ICoreWebView2_16, IID_ICoreWebView2_17, IID_ICoreWebView2_18, IID_ICoreWebView2_19,
          IID_ICoreWebView2_20, IID_ICoreWebView2_21, IID_ICoreWebView2_22> {
  public:
    // Scripts whose completion handler has run: only these run in new documents.
    int ready_scripts = 0;
    // The browser process has gone: this web view is closed for good.
    bool browser_gone = false;
    // The page's renderer has gone: no page until the next navigation or reload.
    bool renderer_gone = false;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        *settings = new Settings();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE Reload() override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        if (browser_gone) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        ++state().journal.reloads;
        load_document();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        state().journal.scripts.emplace_back(script);
        // Registered later, from the message loop: ready once the handler has run.
        AddRef();  // until the handler has run
        if (done != nullptr) done->AddRef();
        post_to_ui([this, done, result = state().behaviour.script_result] {
            if (SUCCEEDED(result) && !browser_gone) ++ready_scripts;
            if (done != nullptr) {
                InHandler in;
                done->Invoke(result, SUCCEEDED(result) ? L"script-1" : nullptr);
                done->Release();
            }
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        state().journal.filters.emplace_back(uri);
        ++state().journal.deprecated_filter_calls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        state().journal.filters.emplace_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        if (browser_gone) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // A batch is an array of items: the journal keeps the items, in order.
        const nlohmann::json batch = nlohmann::json::parse(utf8(json));
        ++state().journal.batches;
        if (!batch.is_array()) return E_INVALIDARG;
        if (renderer_gone) return S_OK;  // to the runtime's error page, not ours
        for (const nlohmann::json& item : batch) state().journal.to_page.push_back(item);
        return S_OK;
    }
#define KELO_DOUBLE_EVENT(Name, Handler, list)                                            \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) \
        override {                                                                        \
        KELO_DOUBLE_UI_THREAD_ONLY();                                                     \
        return list.add(handler, token);                                                  \
    }                                                                                     \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken) override {            \
        KELO_DOUBLE_UI_THREAD_ONLY();                                                     \
        return S_OK;                                                                      \
    }
    KELO_DOUBLE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                      resources)
    KELO_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigations)
    KELO_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, windows)
    KELO_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messages)
    KELO_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, loading)
    KELO_DOUBLE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, failures)
#undef KELO_DOUBLE_EVENT

    // A new document of the page: the renderer is there again.
    void load_document() {
        renderer_gone = false;
        state().journal.scripts_ready_at_documents.push_back(ready_scripts);
        Ref<LoadingArgs> args(new LoadingArgs());
        loading.raise(this, args.p);
    }

    void drop_handlers() {
        resources.clear();
        navigations.clear();
        windows.clear();
        messages.clear();
        loading.clear();
        failures.clear();
    }

    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigations;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> windows;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages;
    Handlers<ICoreWebView2ContentLoadingEventHandler> loading;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failures;
};

bool raise_navigation(const std::wstring& uri, bool user) {
    Ref<NavigationArgs> args(new NavigationArgs(uri, user));
    state().web_view->navigations.raise(state().web_view, args.p);
    return args.p->cancel_ == FALSE;
}

Response raise_request(const std::wstring& uri) {
    Ref<ResourceArgs> args(new ResourceArgs(uri));
    state().web_view->resources.raise(state().web_view, args.p);
    return args.p->response_;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    KELO_DOUBLE_UI_THREAD_ONLY();
    if (browser_gone) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    state().journal.navigated.emplace_back(uri);
    if (!raise_navigation(uri, false)) return S_OK;
    load_document();
    start_player();
    return S_OK;
}

class Controller final : public Com<Stub<ICoreWebView2Controller>, IID_ICoreWebView2Controller> {
  public:
    Controller() : web_view_(new WebView()) {
        state().web_view = web_view_.p;
        ++state().journal.controllers;
    }
    ~Controller() override {
        if (state().web_view == web_view_.p) state().web_view = nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        web_view_.p->AddRef();
        *web_view = web_view_.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        state().journal.bounds = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        state().journal.visible = visible != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        if (state().journal.focus_moves == 0) {
            state().journal.foreground_at_focus = ::GetForegroundWindow() == state().journal.parent;
        }
        state().journal.focused = true;
        ++state().journal.focus_moves;
        state().journal.focus_reasons.push_back(reason);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        ++state().journal.position_notifications;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        if (state().handler_depth > 0) ++state().journal.closed_in_handler;
        state().journal.closed = true;
        ++state().journal.controllers_closed;
        web_view_.p->browser_gone = true;
        web_view_.p->drop_handlers();
        return S_OK;
    }

  private:
    Ref<WebView> web_view_;
};

class Environment final : public Com<Stub<ICoreWebView2Environment>, IID_ICoreWebView2Environment> {
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        state().journal.parent = parent;
        // Like the runtime: the controller comes later, from the message loop.
        done->AddRef();
        post_to_ui([done, result = state().behaviour.controller_result] {
            InHandler in;
            if (FAILED(result)) {
                done->Invoke(result, nullptr);
            } else {
                Ref<Controller> controller(new Controller());
                done->Invoke(S_OK, controller.p);
            }
            done->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        KELO_DOUBLE_UI_THREAD_ONLY();
        auto* made = new ResponseObject();
        made->seen.answered = true;
        made->seen.status = status;
        made->seen.reason = reason != nullptr ? reason : L"";
        made->seen.headers = utf8(headers != nullptr ? headers : L"");
        char buffer[4096];
        ULONG got = 0;
        while (content != nullptr && SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) &&
               got > 0) {
            made->seen.body.append(buffer, got);
        }
        *response = made;
        return S_OK;
    }
};

}  // namespace

nlohmann::json Journal::settings_json() const {
    return {{"contextMenus", context_menus != FALSE},
            {"devTools", dev_tools != FALSE},
            {"statusBar", status_bar != FALSE},
            {"zoom", zoom != FALSE},
            {"acceleratorKeys", accelerator_keys != FALSE},
            {"pinchZoom", pinch_zoom != FALSE},
            {"swipeNavigation", swipe_navigation != FALSE},
            {"hostObjects", host_objects != FALSE},
            {"webMessages", web_messages != FALSE}};
}

std::string Response::header(std::string_view name) const {
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t end = headers.find("\r\n", at);
        if (end == std::string::npos) end = headers.size();
        std::string_view line(headers.data() + at, end - at);
        if (line.size() > name.size() + 1 && line.substr(0, name.size()) == name &&
            line.substr(name.size(), 2) == ": ") {
            return std::string(line.substr(name.size() + 2));
        }
        at = end + 2;
    }
    return {};
}

Response Page::request(const std::wstring& uri) {
    Response response;
    run_on_ui([&] {
        if (state().web_view != nullptr) response = raise_request(uri);
    });
    return response;
}

bool Page::navigate(const std::wstring& uri, bool user_initiated) {
    bool allowed = false;
    run_on_ui([&] {
        if (state().web_view != nullptr) allowed = raise_navigation(uri, user_initiated);
    });
    return allowed;
}

bool Page::open_window(const std::wstring& uri) {
    bool opens = false;
    run_on_ui([&] {
        if (state().web_view == nullptr) return;
        Ref<NewWindowArgs> args(new NewWindowArgs(uri));
        state().web_view->windows.raise(state().web_view, args.p);
        // Not handled: the runtime opens a window of its own.
        opens = args.p->handled_ == FALSE || args.p->new_window_;
    });
    return opens;
}

void Page::post(const std::string& message, const std::wstring& source) {
    run_on_ui([&] {
        WebView* web_view = state().web_view;
        // No page to post from while its processes are gone.
        if (web_view == nullptr || web_view->browser_gone || web_view->renderer_gone) return;
        Ref<MessageArgs> args(new MessageArgs(wide(message), source));
        web_view->messages.raise(web_view, args.p);
    });
}

void Page::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    run_on_ui([kind] {
        post_to_ui([kind] {
            WebView* web_view = state().web_view;
            if (web_view == nullptr) return;
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                web_view->browser_gone = true;
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                       kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                // A hung renderer answers nothing until the page is reloaded.
                web_view->renderer_gone = true;
            }
            Ref<FailureArgs> args(new FailureArgs(kind));
            web_view->AddRef();  // the handler may close the controller
            Ref<WebView> alive(web_view);
            web_view->failures.raise(web_view, args.p);
        });
    });
}

void Page::switch_away_and_back() {
    run_on_ui([] {
        HWND main = state().journal.parent;
        HWND other =
            ::CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                              nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::ShowWindow(other, SW_SHOWNORMAL);
        ::SetForegroundWindow(other);
        ::SetFocus(other);
        ::SetForegroundWindow(main);
        ::DestroyWindow(other);
    });
}

void Page::change_dpi(UINT dpi, const RECT& suggested) {
    run_on_ui([&] {
        RECT rect = suggested;
        ::SendMessageW(state().journal.parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                       reinterpret_cast<LPARAM>(&rect));
    });
}

std::vector<nlohmann::json> Page::wait_for_items(std::size_t count, DWORD timeout_ms) {
    return wait_for([count](const Journal& j) { return j.to_page.size() >= count; }, timeout_ms)
        .to_page;
}

Journal Page::wait_for(const std::function<bool(const Journal&)>& done, DWORD timeout_ms) {
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    for (;;) {
        Journal got = journal();
        if (done(got) || ::GetTickCount64() > end) return got;
        ::Sleep(5);
    }
}

Journal Page::journal() {
    Journal copy;
    run_on_ui([&] { copy = snapshot(); });
    return copy;
}

void Page::close_window() { ::PostMessageW(state().journal.parent, WM_CLOSE, 0, 0); }

LRESULT Page::send_to_window(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND window = nullptr;
    run_on_ui([&] { window = state().journal.parent; });
    return ::SendMessageW(window, message, wparam, lparam);
}

namespace {

void start_player() {
    State& s = state();
    if (!s.play || s.player.joinable()) return;
    s.player = std::thread([play = s.play] {
        Page page;
        play(page);
    });
}

void record_options(ICoreWebView2EnvironmentOptions* options) {
    Journal& journal = state().journal;
    journal.target_version.clear();
    journal.language.clear();
    journal.schemes.clear();
    if (options == nullptr) return;
    LPWSTR version = nullptr;
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version)) && version) {
        journal.target_version = version;
        ::CoTaskMemFree(version);
    }
    LPWSTR language = nullptr;
    if (SUCCEEDED(options->get_Language(&language)) && language) {
        journal.language = language;
        ::CoTaskMemFree(language);
    }
    ICoreWebView2EnvironmentOptions4* schemes = nullptr;
    if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                       reinterpret_cast<void**>(&schemes)))) {
        return;
    }
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &list))) {
        for (UINT32 i = 0; i < count; ++i) {
            Journal::Scheme scheme;
            LPWSTR name = nullptr;
            list[i]->get_SchemeName(&name);
            scheme.name = name != nullptr ? name : L"";
            ::CoTaskMemFree(name);
            list[i]->get_TreatAsSecure(&scheme.secure);
            list[i]->get_HasAuthorityComponent(&scheme.authority);
            LPWSTR* origins = nullptr;
            list[i]->GetAllowedOrigins(&scheme.allowed_origins, &origins);
            for (UINT32 j = 0; j < scheme.allowed_origins; ++j) ::CoTaskMemFree(origins[j]);
            ::CoTaskMemFree(origins);
            list[i]->Release();
            journal.schemes.push_back(scheme);
        }
        ::CoTaskMemFree(list);
    }
    schemes->Release();
}

}  // namespace

namespace {

// The user's display languages, most wanted first ("ta-IN").
std::vector<std::wstring> display_languages() {
    ULONG count = 0, size = 0;
    std::vector<std::wstring> names;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size)) return names;
    std::wstring list(size, L'\0');
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size)) return names;
    for (const wchar_t* name = list.c_str(); *name != L'\0'; name += wcslen(name) + 1) {
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

HRESULT STDMETHODCALLTYPE create_environment(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    State& s = state();
    // The thread that asks for the environment is the UI thread of everything made from it.
    s.ui_thread = ::GetCurrentThreadId();
    make_message_window();
    ++s.journal.environments;
    s.journal.browser_folder_given = browser_folder != nullptr;
    s.journal.user_data_folder = user_data_folder != nullptr ? user_data_folder : L"";
    record_options(options);
    s.journal.page_languages = s.journal.language.empty()
                                   ? display_languages()
                                   : std::vector<std::wstring>{s.journal.language};
    if (!s.behaviour.load_by_name.empty()) {
        s.journal.planted_loaded = ::LoadLibraryW(s.behaviour.load_by_name.c_str()) != nullptr;
    }
    if (s.behaviour.runtime_version.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT accepted =
        check_target_version(s.journal.target_version, s.behaviour.runtime_version);
    if (FAILED(accepted)) return accepted;
    if (FAILED(s.behaviour.create_result)) return s.behaviour.create_result;
    if (done == nullptr) return E_POINTER;
    done->AddRef();
    post_to_ui([done, result = s.behaviour.environment_result] {
        InHandler in;
        if (FAILED(result)) {
            done->Invoke(result, nullptr);
        } else {
            Ref<Environment> environment(new Environment());
            done->Invoke(S_OK, environment.p);
        }
        done->Release();
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE available_version(PCWSTR, LPWSTR* version) {
    if (version == nullptr) return E_POINTER;
    *version = nullptr;
    const std::wstring& own = state().behaviour.runtime_version;
    if (own.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return co_copy(own, version);
}

HRESULT STDMETHODCALLTYPE compare_versions(PCWSTR first, PCWSTR second, int* result) {
    if (first == nullptr || second == nullptr || result == nullptr) return E_INVALIDARG;
    // Only the version part counts: "110.0.1587.40 beta" is 110.0.1587.40.
    const auto numbers = [](std::wstring_view text) {
        return parse_version(text.substr(0, text.find(L' ')));
    };
    const std::optional<Version> a = numbers(first), b = numbers(second);
    if (!a || !b) return E_INVALIDARG;
    *result = *a < *b ? -1 : (*a > *b ? 1 : 0);
    return S_OK;
}

void play_page(std::function<void(Page&)> play, Behaviour behaviour) {
    State& s = state();
    s.journal = Journal{};
    s.wrong_thread_calls = 0;
    s.behaviour = std::move(behaviour);
    s.play = std::move(play);
}

void finish_page() {
    State& s = state();
    if (s.player.joinable()) s.player.join();
    s.play = nullptr;
    if (s.messages != nullptr) {
        ::DestroyWindow(s.messages);
        s.messages = nullptr;
    }
    if (s.message_hook != nullptr) {
        ::UnhookWindowsHookEx(s.message_hook);
        s.message_hook = nullptr;
    }
}

Journal final_journal() { return snapshot(); }

}  // namespace kelo::webview2_double

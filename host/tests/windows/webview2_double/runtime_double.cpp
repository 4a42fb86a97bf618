#include "runtime_double.hpp"

#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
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
        for (Handler* handler : list) handler->Invoke(sender, args);
    }
};

// ---- what the double remembers, touched on the UI thread only ----

struct State {
    Journal journal;
    std::function<void(Page&)> play;
    std::thread player;
    HWND messages = nullptr;  // message-only window on the UI thread
    class WebView* web_view = nullptr;
    class Environment* environment = nullptr;
    std::mutex journal_copy;  // the player reads the journal through a copy
};

// Never destroyed: as WebView2Loader.dll the double may be unloaded at
// process exit with its page thread still known here.
State& state() {
    static State* instance = new State();
    return *instance;
}

constexpr UINT kRunOnUi = WM_APP + 7;

void run_on_ui(const std::function<void()>& task) {
    ::SendMessageW(state().messages, kRunOnUi, 0, reinterpret_cast<LPARAM>(&task));
}

LRESULT CALLBACK message_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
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

// ---- settings, web view, controller, environment ----

class Settings final : public Com<Stub<ICoreWebView2Settings3>, IID_ICoreWebView2Settings,
                                  IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3> {
  public:
#define KELO_DOUBLE_SETTING(Name, field)                         \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
        *value = state().journal.field;                          \
        return S_OK;                                             \
    }                                                            \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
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
#undef KELO_DOUBLE_SETTING
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return S_OK; }
};

class WebView final : public Com<Stub<ICoreWebView2>, IID_ICoreWebView2> {
  public:
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = new Settings();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        state().journal.scripts.emplace_back(script);
        if (done != nullptr) done->Invoke(S_OK, L"script-1");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        state().journal.filters.emplace_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        // A batch is an array of items: the journal keeps the items, in order.
        const nlohmann::json batch = nlohmann::json::parse(utf8(json));
        ++state().journal.batches;
        if (!batch.is_array()) return E_INVALIDARG;
        for (const nlohmann::json& item : batch) state().journal.to_page.push_back(item);
        return S_OK;
    }
#define KELO_DOUBLE_EVENT(Name, Handler, list)                                            \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) \
        override {                                                                        \
        return list.add(handler, token);                                                  \
    }                                                                                     \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken) override { return S_OK; }
    KELO_DOUBLE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                      resources)
    KELO_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigations)
    KELO_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, windows)
    KELO_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messages)
    KELO_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, loading)
#undef KELO_DOUBLE_EVENT

    void drop_handlers() {
        resources.clear();
        navigations.clear();
        windows.clear();
        messages.clear();
        loading.clear();
    }

    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigations;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> windows;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages;
    Handlers<ICoreWebView2ContentLoadingEventHandler> loading;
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

void start_player();

HRESULT WebView::Navigate(LPCWSTR uri) {
    state().journal.navigated.emplace_back(uri);
    if (!raise_navigation(uri, false)) return S_OK;
    Ref<LoadingArgs> loading_args(new LoadingArgs());
    loading.raise(this, loading_args.p);
    start_player();
    return S_OK;
}

class Controller final : public Com<Stub<ICoreWebView2Controller>, IID_ICoreWebView2Controller> {
  public:
    Controller() : web_view_(new WebView()) { state().web_view = web_view_.p; }
    ~Controller() override { state().web_view = nullptr; }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
        web_view_.p->AddRef();
        *web_view = web_view_.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        state().journal.bounds = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        state().journal.visible = visible != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        state().journal.focused = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        state().journal.closed = true;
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
        state().journal.parent = parent;
        if (state().messages == nullptr) {
            WNDCLASSW window_class{};
            window_class.lpfnWndProc = message_procedure;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"KeloWebView2Double";
            ::RegisterClassW(&window_class);
            state().messages =
                ::CreateWindowExW(0, L"KeloWebView2Double", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, window_class.hInstance, nullptr);
        }
        // Like the runtime: the controller comes later, from the message loop.
        done->AddRef();
        const std::function<void()>* later = new std::function<void()>([done] {
            Ref<Controller> controller(new Controller());
            done->Invoke(S_OK, controller.p);
            done->Release();
        });
        ::PostMessageW(state().messages, kRunOnUi + 1, 0, reinterpret_cast<LPARAM>(later));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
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
    run_on_ui([&] { response = raise_request(uri); });
    return response;
}

bool Page::navigate(const std::wstring& uri, bool user_initiated) {
    bool allowed = false;
    run_on_ui([&] { allowed = raise_navigation(uri, user_initiated); });
    return allowed;
}

bool Page::open_window(const std::wstring& uri) {
    bool opens = false;
    run_on_ui([&] {
        Ref<NewWindowArgs> args(new NewWindowArgs(uri));
        state().web_view->windows.raise(state().web_view, args.p);
        // Not handled: the runtime opens a window of its own.
        opens = args.p->handled_ == FALSE || args.p->new_window_;
    });
    return opens;
}

void Page::post(const std::string& message, const std::wstring& source) {
    run_on_ui([&] {
        Ref<MessageArgs> args(new MessageArgs(wide(message), source));
        state().web_view->messages.raise(state().web_view, args.p);
    });
}

std::vector<nlohmann::json> Page::wait_for_items(std::size_t count, DWORD timeout_ms) {
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    for (;;) {
        std::vector<nlohmann::json> got;
        run_on_ui([&] { got = state().journal.to_page; });
        if (got.size() >= count || ::GetTickCount64() > end) return got;
        ::Sleep(5);
    }
}

Journal Page::journal() {
    Journal copy;
    run_on_ui([&] { copy = state().journal; });
    return copy;
}

void Page::close_window() { ::PostMessageW(state().journal.parent, WM_CLOSE, 0, 0); }

namespace {

void start_player() {
    State& s = state();
    if (!s.play || s.player.joinable()) return;
    s.player = std::thread([play = s.play] {
        Page page;
        play(page);
    });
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
    s.journal = Journal{};
    s.journal.browser_folder_given = browser_folder != nullptr;
    s.journal.user_data_folder = user_data_folder != nullptr ? user_data_folder : L"";
    if (options != nullptr) {
        LPWSTR version = nullptr;
        if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version)) && version) {
            s.journal.target_version = version;
            ::CoTaskMemFree(version);
        }
        LPWSTR language = nullptr;
        if (SUCCEEDED(options->get_Language(&language)) && language) {
            s.journal.language = language;
            ::CoTaskMemFree(language);
        }
        ICoreWebView2EnvironmentOptions4* schemes = nullptr;
        if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                              reinterpret_cast<void**>(&schemes)))) {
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
                    s.journal.schemes.push_back(scheme);
                }
                ::CoTaskMemFree(list);
            }
            schemes->Release();
        }
    }
    s.journal.page_languages = s.journal.language.empty()
                                   ? display_languages()
                                   : std::vector<std::wstring>{s.journal.language};
    Ref<Environment> environment(new Environment());
    done->Invoke(S_OK, environment.p);
    return S_OK;
}

void play_page(std::function<void(Page&)> play) { state().play = std::move(play); }

void finish_page() {
    State& s = state();
    if (s.player.joinable()) s.player.join();
    s.play = nullptr;
    if (s.messages != nullptr) {
        ::DestroyWindow(s.messages);
        s.messages = nullptr;
    }
}

Journal final_journal() { return state().journal; }

}  // namespace kelo::webview2_double

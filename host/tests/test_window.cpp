// The real window under Xvfb: geometry, the page bridge, grants, navigation
// policy, the content security policy and channel delivery, driven by scripts
// evaluated in the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "identity.hpp"
#include "platform.hpp"
#include "process.hpp"
#include "shell.hpp"
#include "startup.hpp"

namespace kelo::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the main loop until `done` holds; the bound only keeps a broken build
// from hanging the suite.
template <class Done>
bool spin_until(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

// Runs an async function body in the page; "ok:<JSON>" or
// "rejected:<typeof>:<text>".
std::string js_in(WebKitWebView* view, const std::string& body) {
    const std::string wrapped =
        "return (async () => {" + body +
        "})().then((v) => 'ok:' + JSON.stringify(v === undefined ? null : v),"
        " (e) => 'rejected:' + typeof e + ':' + (e instanceof Error ? 'Error ' + e.message : "
        "e));";
    struct Done {
        bool finished = false;
        std::string text;
    } done;
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Done*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                out->text = std::string("script error: ") + error->message;
                g_error_free(error);
            } else {
                char* text = jsc_value_to_string(value);
                out->text = text;
                g_free(text);
                g_object_unref(value);
            }
            out->finished = true;
        },
        &done);
    if (!spin_until([&] { return done.finished; })) return "timed out";
    return done.text;
}

// Runs the main loop until the view has loaded its page.
bool wait_for_load(WebKitWebView* web_view) {
    bool loaded = false;
    g_signal_connect(web_view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    const bool done = spin_until([&] { return loaded; });
    g_signal_handlers_disconnect_by_data(web_view, &loaded);
    return done;
}

class Window : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
        shell_ = new Shell({&embedded::page_assets(), &embedded::icon_assets(),
                            [] { return resolve_engine_path(); }, Automation::Off,
                            [] { quit_requests_++; },
                            [](const std::string& uri) { refused_.push_back(uri); }});
        shell_->show_and_focus();
        ASSERT_TRUE(wait_for_load(shell_->web_view()));
    }
    static void TearDownTestSuite() {
        delete shell_;
        shell_ = nullptr;
    }

    static std::string js(const std::string& body) { return js_in(shell_->web_view(), body); }

    static std::string invoke(const std::string& command, const std::string& args = "{}") {
        return js("return await window.__KELO_HOST__.invoke('" + command + "', " + args + ");");
    }

    static inline Shell* shell_ = nullptr;
    static inline int quit_requests_ = 0;
    static inline std::vector<std::string> refused_;
};

TEST_F(Window, FixedSizeCentredTitledWindow) {
    GtkWindow* window = shell_->window();
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, identity::kWindowWidth);
    EXPECT_EQ(height, identity::kWindowHeight);
    GtkAllocation view;
    gtk_widget_get_allocation(GTK_WIDGET(shell_->web_view()), &view);
    EXPECT_EQ(view.width, 1000);
    EXPECT_EQ(view.height, 680);
    EXPECT_FALSE(gtk_window_get_resizable(window));
    EXPECT_TRUE(gtk_window_get_decorated(window));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
    EXPECT_STREQ(gtk_window_get_title(window), "Kelo Office Apps Installer");
    // host/icons/icon.png, when the build found it, is the window icon.
    const bool icon_embedded = find_asset(embedded::icon_assets(), "icon.png") != nullptr;
    EXPECT_EQ(gtk_window_get_icon(window) != nullptr, icon_embedded);

    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_display_get_default(), native),
                             &area);
    int x = 0, y = 0;
    gdk_window_get_origin(native, &x, &y);
    EXPECT_NEAR(x, area.x + (area.width - width) / 2, 1);
    EXPECT_NEAR(y, area.y + (area.height - height) / 2, 1);
}

// A status the page announces reaches the screen reader as the window's own
// announcement (AT-SPI's object:announcement); blank ones are dropped.
TEST_F(Window, AnnounceRaisesTheWindowsAccessibleAnnouncement) {
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(shell_->window()));
    ASSERT_NE(accessible, nullptr);
    std::vector<std::string> heard;
    const gulong handler = g_signal_connect(
        accessible, "announcement", G_CALLBACK(+[](AtkObject*, const gchar* text, gpointer out) {
            static_cast<std::vector<std::string>*>(out)->push_back(text);
        }),
        &heard);
    EXPECT_EQ(
        invoke("announce", "{text: 'Kelo Vistro: \u0BA8\u0BBF\u0BB1\u0BC1\u0BB5\u0BAA\u0BCD'}"),
        "ok:null");
    EXPECT_EQ(invoke("announce", "{text: ' \\n '}"), "ok:null");
    EXPECT_EQ(invoke("announce", "{}"),
              "rejected:string:invalid arguments for command announce: missing argument \"text\"");
    EXPECT_EQ(invoke("announce", "{text: 7}"),
              "rejected:string:invalid arguments for command announce: argument \"text\" must be "
              "a string");
    g_signal_handler_disconnect(accessible, handler);
    EXPECT_EQ(heard,
              std::vector<std::string>{"Kelo Vistro: \u0BA8\u0BBF\u0BB1\u0BC1\u0BB5\u0BAA\u0BCD"});
}

TEST_F(Window, BridgeAnswersAndRefusesWithPlainTexts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"return typeof window.__KELO_HOST__ + ' ' + Object.isFrozen(window.__KELO_HOST__);",
         "ok:\"object true\""},
        {"return window.bridgePresentAtStart;", "ok:true"},
        {"return await __KELO_HOST__.invoke('app:name');", "ok:\"Kelo Office Apps Installer\""},
        {"return await __KELO_HOST__.invoke('app:version');", "ok:\"0.0.2\""},
        {"return await __KELO_HOST__.invoke('app:identifier');",
         "ok:\"com.kelo.office.installer\""},
        {"return await __KELO_HOST__.invoke('window:title');", "ok:\"Kelo Office Apps Installer\""},
        {"const size = await __KELO_HOST__.invoke('window:inner_size');"
         "return [size.width, size.height];",
         "ok:[1000,680]"},
        {"return await __KELO_HOST__.invoke('window:is_visible');", "ok:true"},
        {"return await __KELO_HOST__.invoke('engine_respond', {id: 'p1'});",
         "rejected:string:invalid arguments for command engine_respond: missing argument "
         "\"answer\""},
        {"return await __KELO_HOST__.invoke('engine_run', {args: 'hello', onEvent: null});",
         "rejected:string:invalid arguments for command engine_run: argument \"args\" must be a "
         "list of strings"},
        {"return await __KELO_HOST__.invoke('engine_cancel', {app: null});",
         "rejected:string:no engine process running"},
        // The token was right: arguments the host cannot read are the bridge's own failure.
        {"return await __KELO_HOST__.invoke('engine_respond', {id: '\\ud800', answer: 'x'});",
         "rejected:string:invalid arguments for command engine_respond: a string holds a lone "
         "surrogate"},
        {"return await __KELO_HOST__.invoke('no_such');",
         "rejected:string:unknown command: no_such"},
        // A lone surrogate in the name: the token was right, so this is no refused message.
        {"return await __KELO_HOST__.invoke('app:name\\ud800');",
         "rejected:string:invalid arguments for command app:name\xEF\xBF\xBD: a string holds a "
         "lone surrogate"},
        // A right-to-left override makes "…/txt.exe" read as "…/exe.txt".
        {"return await __KELO_HOST__.invoke('opener:open', "
         "{url: 'https://kelo.example/\\u202etxt.exe'});",
         "rejected:string:opener refused the address: only mailto:, tel:, http: and https: "
         "addresses are allowed"},
        {"return await __KELO_HOST__.invoke('opener:open', "
         "{url: 'https://kelo.example\\u200b.evil.example/'});",
         "rejected:string:opener refused the address: only mailto:, tel:, http: and https: "
         "addresses are allowed"},
        {"return await __KELO_HOST__.invoke('window:close');",
         "rejected:string:command window:close is not allowed: the page has no grant for it"},
        {"return await __KELO_HOST__.invoke('window:set_size', {width: 10, height: 10});",
         "rejected:string:command window:set_size is not allowed: the page has no grant for it"},
        {"return await __KELO_HOST__.invoke('opener:open', {url: 'file:///etc/passwd'});",
         "rejected:string:opener refused the address: only mailto:, tel:, http: and https: "
         "addresses are allowed"},
        // Posting to the handler directly, without the injected script's token.
        {"return await window.webkit.messageHandlers.kelo.postMessage("
         "JSON.stringify({nonce: 'guess', command: 'app:name', args: {}}));",
         "rejected:object:Error message refused: it does not come from the installer's own page"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(js(body), expected) << body;
    // The refused window operations changed nothing.
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shell_->window())));
    int width = 0, height = 0;
    gtk_window_get_size(shell_->window(), &width, &height);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 680);
}

TEST_F(Window, PageComesFromMemoryUnderTheContentSecurityPolicy) {
    EXPECT_EQ(js("return [window.inlineRan === true, window.externalRan === true];"),
              "ok:[false,true]");
    EXPECT_EQ(js("const r = await fetch('/index.html');"
                 "return [r.status, r.headers.get('Content-Type'),"
                 " r.headers.get('Content-Security-Policy')];"),
              "ok:[200,\"text/html; charset=utf-8\",\"default-src 'self'; img-src 'self' data:; "
              "style-src 'self' 'unsafe-inline'; base-uri 'none'; form-action 'none'\"]");
    EXPECT_EQ(js("const r = await fetch('/page.js');"
                 "return [r.status, r.headers.get('Content-Type'), (await r.text()).length > 0];"),
              "ok:[200,\"text/javascript; charset=utf-8\",true]");
    EXPECT_EQ(js("return (await fetch('/missing.js')).status;"), "ok:404");
}

TEST_F(Window, NavigationAwayAndNewWindowsAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"document.getElementById('away').click();", "https://kelo.example/help"},
        {"document.getElementById('popup').click();", "https://kelo.example/popup"},
        {"location.href = 'https://kelo.example/direct';", "https://kelo.example/direct"},
    };
    for (const auto& [body, uri] : cases) {
        refused_.clear();
        (void)js(body);
        EXPECT_TRUE(spin_until([&] { return !refused_.empty(); })) << body;
        EXPECT_EQ(refused_, std::vector<std::string>{uri});
        EXPECT_STREQ(webkit_web_view_get_uri(shell_->web_view()), "kelo://app/index.html");
    }
    // WebKit itself refuses file: addresses from our scheme before any policy
    // decision; the document stays either way.
    (void)js("location.href = 'file:///etc/passwd';");
    EXPECT_EQ(invoke("app:name"), "ok:\"Kelo Office Apps Installer\"");
    EXPECT_EQ(js("return window.externalRan;"), "ok:true");
    EXPECT_STREQ(webkit_web_view_get_uri(shell_->web_view()), "kelo://app/index.html");
}

TEST_F(Window, TenThousandMessagesOnOneChannelArriveCompleteAndInOrder) {
    EXPECT_EQ(
        js("const got = [];"
           "const channel = new __KELO_HOST__.Channel((v) => got.push(v));"
           "const result = await __KELO_HOST__.invoke('engine_run',"
           "  {args: ['hello', 'flood:10000:one'], onEvent: channel});"
           "return [result, got.length, got.every((v, i) => v.seq === i && v.tag === 'one')];"),
        "ok:[null,10000,true]");
}

// Lines that are not JSON (a byte-order mark, a NUL byte, an escaped lone
// surrogate) become "warn" records and cost no record of any other channel;
// line and paragraph separators arrive as they were.
TEST_F(Window, OddLinesLoseNoRecordOnAnyChannel) {
    EXPECT_EQ(js(R"JS(
        const a = [], b = [];
        const one = new __KELO_HOST__.Channel((v) => a.push(v));
        const two = new __KELO_HOST__.Channel((v) => b.push(v));
        await Promise.all([
          __KELO_HOST__.invoke('engine_run', {args: ['hello', 'flood:300:a'], onEvent: one}),
          __KELO_HOST__.invoke('engine_run', {args: ['hello', 'outhex:efbbbf7b2276223a317d0a',
            'outhex:317d000a', 'out:"\\ud800"', 'out:["\\u2028", "\u2029"]', 'out:{"last":1}'],
            onEvent: two})]);
        return [a.length, a.every((v, i) => v.seq === i),
          b.map((v) => v.type === 'log' ? v.level + ' ' + v.message : v),
          b[0].message === '\ufeff{"v":1}', b[1].message === '1}\0'];
      )JS"),
              R"(ok:[300,true,["warn )"
              "\xEF\xBB\xBF"
              R"({\"v\":1}","warn 1}\u0000","warn \"\\ud800\"",[")"
              "\xE2\x80\xA8\",\"\xE2\x80\xA9"
              R"("],{"last":1}],true,true])");
}

// An evaluation that fails is reported to the bridge, not dropped.
TEST_F(Window, AFailedEvaluationIsReported) {
    std::optional<Status> outcome;
    evaluate_batch(shell_->web_view(), "[", [&](Status status) { outcome = status; });
    ASSERT_TRUE(spin_until([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->ok());
    EXPECT_NE(outcome->error().find("JSON"), std::string::npos) << outcome->error();
}

// A page that replaces the built-ins the bridge uses, and spies on everything
// they are given, still gets its answers and never sees the token.
TEST_F(Window, PageScriptThatReplacesBuiltInsNeverSeesTheToken) {
    EXPECT_EQ(js(R"JS(
        const seen = [];
        const strings = (value) => {
          if (typeof value === 'string') seen.push(value);
          else if (value && typeof value === 'object')
            for (const key of Reflect.ownKeys(value)) strings(value[key]);
        };
        const handler = window.webkit.messageHandlers.kelo;
        const saved = {
          stringify: JSON.stringify, parse: JSON.parse, then: Promise.prototype.then,
          apply: Reflect.apply, bind: Function.prototype.bind, isArray: Array.isArray,
          String, Promise, setTimeout: window.setTimeout, hasOwn: Object.hasOwn,
          post: handler.postMessage, get: Map.prototype.get, set: Map.prototype.set,
        };
        let answer, got = [];
        try {
          JSON.stringify = function (...a) { strings(a); return saved.stringify(...a); };
          JSON.parse = function (...a) { strings(a); return saved.parse(...a); };
          Promise.prototype.then = function (...a) { strings(a); return saved.then.apply(this, a); };
          Reflect.apply = function (f, t, a) { strings(a); return saved.apply(f, t, a); };
          Function.prototype.bind = function (...a) { strings(a); return saved.bind.apply(this, a); };
          Array.isArray = function (v) { strings(v); return saved.isArray(v); };
          Object.hasOwn = function (o, k) { strings(o); return saved.hasOwn(o, k); };
          window.String = function (v) { strings(v); return saved.String(v); };
          window.setTimeout = function (...a) { strings(a); return saved.setTimeout(...a); };
          handler.postMessage = function (...a) { strings(a); return saved.post.apply(this, a); };
          Map.prototype.get = function (k) { strings(k); return saved.get.call(this, k); };
          Map.prototype.set = function (k, v) { strings(v); return saved.set.call(this, k, v); };
          Object.defineProperty(Object.prototype, 'toJSON', {
            configurable: true, get() { strings(this); return undefined; } });
          answer = await __KELO_HOST__.invoke('app:name');
          const channel = new __KELO_HOST__.Channel((v) => got.push(v.seq));
          await __KELO_HOST__.invoke('engine_run', {args: ['hello', 'flood:3'], onEvent: channel});
        } finally {
          delete Object.prototype.toJSON;
          Object.assign(JSON, {stringify: saved.stringify, parse: saved.parse});
          Promise.prototype.then = saved.then;
          Reflect.apply = saved.apply;
          Function.prototype.bind = saved.bind;
          Array.isArray = saved.isArray;
          Object.hasOwn = saved.hasOwn;
          window.String = saved.String;
          window.setTimeout = saved.setTimeout;
          handler.postMessage = saved.post;
          Map.prototype.get = saved.get;
          Map.prototype.set = saved.set;
        }
        return [answer, got, seen.length > 0, seen.filter((t) => /[0-9a-f]{32}/.test(t))];
      )JS"),
              R"(ok:["Kelo Office Apps Installer",[0,1,2],true,[]])");
}

TEST_F(Window, ATrowingReceiverStillGetsEveryMessageOnce) {
    EXPECT_EQ(js("const got = [];"
                 "const channel = new __KELO_HOST__.Channel((v) => {"
                 "  got.push(v.seq); if (v.seq % 2 === 0) throw new Error('receiver failed'); });"
                 "await __KELO_HOST__.invoke('engine_run', {args: ['hello', 'flood:50'], onEvent: "
                 "channel});"
                 "return got.join(',') === [...Array(50).keys()].join(',');"),
              "ok:true");
}

TEST_F(Window, TwentyEngineRunsAtOnceKeepTheirRecordsApart) {
    EXPECT_EQ(js("const runs = [], got = [];"
                 "for (let k = 0; k < 20; k++) {"
                 "  got.push([]);"
                 "  const channel = new __KELO_HOST__.Channel((v) => got[k].push(v));"
                 "  runs.push(__KELO_HOST__.invoke('engine_run',"
                 "    {args: ['hello', 'flood:500:t' + k, 'err:bye ' + k], onEvent: {nested: "
                 "[channel]}.nested[0]}));"
                 "}"
                 "const results = await Promise.all(runs);"
                 "return [results.every((r) => r === null),"
                 "  got.every((g, k) => g.filter((v) => v.type === 'progress')"
                 "    .every((v, i) => v.seq === i && v.tag === 't' + k)"
                 "    && g.filter((v) => v.type === 'progress').length === 500"
                 "    && g.every((v) => v.type === 'progress' || v.message === 'bye ' + k))];"),
              "ok:[true,true]");
}

TEST_F(Window, ChannelsAreReleasedOnceTheHostIsDoneWithThem) {
    // One channel shared by two runs keeps receiving until both are done,
    // including the standard-error line that arrives after the slower run
    // has answered; afterwards the page holds no receiver any more.
    EXPECT_EQ(
        js("const got = [];"
           "const channel = new __KELO_HOST__.Channel((v) => got.push(v.tag ?? v.message));"
           "await Promise.all(["
           "  __KELO_HOST__.invoke('engine_run', {args: ['hello', 'flood:20:a'], onEvent: "
           "channel}),"
           "  __KELO_HOST__.invoke('engine_run',"
           "    {args: ['hello', 'sleep:200', 'flood:20:b', 'err:late'], onEvent: channel})]);"
           "for (let i = 0; i < 500 && __KELO_HOST__.__openChannels > 0; i++)"
           "  await new Promise((r) => setTimeout(r, 10));"
           "return [got.filter((t) => t === 'a').length, got.filter((t) => t === 'b').length,"
           "  got.includes('late'), __KELO_HOST__.__openChannels];"),
        "ok:[20,20,true,0]");
}

TEST_F(Window, ChannelsNoCommandTookAreReleasedToo) {
    // A channel passed to an unknown or refused command, with arguments the host cannot
    // read or of the wrong type, as an extra member (a thousand times in one call), or in
    // arguments that fail to serialise: none of them leaves a receiver behind.
    EXPECT_EQ(js("const c = new __KELO_HOST__.Channel(() => {});"
                 "const calls = ["
                 "  ['no_such', {c}],"
                 "  ['window:close', {c, more: [c, c]}],"
                 "  ['engine_respond', {id: '\\ud800', answer: 'x', c}],"
                 "  ['engine_cancel', {app: 5, c}],"
                 "  ['app:name', {extra: c}],"
                 "  ['no_such', {many: new Array(1000).fill(c)}],"
                 "  ['app:name', {c, bad: {toJSON() { throw new Error('unwritable'); }}}]];"
                 "const outcomes = [];"
                 "for (const [name, args] of calls)"
                 "  outcomes.push(await __KELO_HOST__.invoke(name, args).then("
                 "    () => 'ok', (e) => typeof e));"
                 "for (let i = 0; i < 500 && __KELO_HOST__.__openChannels > 0; i++)"
                 "  await new Promise((r) => setTimeout(r, 10));"
                 "return [outcomes, __KELO_HOST__.__openChannels];"),
              "ok:[[\"string\",\"string\",\"string\",\"string\",\"ok\",\"string\","
              "\"string\"],0]");
}

TEST_F(Window, FolderDialogAnswersWithThePathOrNull) {
    for (const auto& [response, expected] : std::vector<std::pair<int, std::string>>{
             {GTK_RESPONSE_CANCEL, "ok:null"}, {GTK_RESPONSE_ACCEPT, "ok:\"/tmp\""}}) {
        ASSERT_EQ(js("window.picked = __KELO_HOST__.invoke('dialog:open',"
                     " {directory: true, multiple: false, title: 'Pick a folder', defaultPath: "
                     "'/tmp'});"),
                  "ok:null");
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(spin_until([&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w != nullptr; w = w->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    dialog = GTK_WINDOW(w->data);
                }
            }
            g_list_free(windows);
            return dialog != nullptr;
        }));
        EXPECT_STREQ(gtk_window_get_title(dialog), "Pick a folder");
        // Never two choosers: a second call fails while this one is open.
        EXPECT_EQ(invoke("dialog:open", "{directory: true}"),
                  "rejected:string:a file dialog is already open: answer it first");
        // Accepting without picking another folder chooses the default path,
        // once the chooser has loaded it.
        if (response == GTK_RESPONSE_ACCEPT) {
            ASSERT_TRUE(spin_until([&] {
                gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                bool ready = chosen != nullptr;
                g_free(chosen);
                return ready;
            }));
        }
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        EXPECT_EQ(js("return await window.picked;"), expected);
    }
}

// Last: quit_app asks the application to end and never answers the page.
TEST_F(Window, QuitAppEndsTheApplication) {
    EXPECT_EQ(js("__KELO_HOST__.invoke('quit_app').then(() => { window.quitAnswered = true; });"),
              "ok:null");
    EXPECT_TRUE(spin_until([] { return quit_requests_ == 1; }));
}

// Closing the window (as the window manager's close button does) ends the
// application.
TEST(WindowClose, ClosingTheMainWindowEndsTheApplication) {
    int quits = 0;
    auto shell = std::make_unique<Shell>(ShellOptions{
        &embedded::page_assets(), &embedded::icon_assets(), [] { return resolve_engine_path(); },
        Automation::Off, [&quits] { ++quits; }, nullptr});
    shell->show_and_focus();
    gtk_window_close(shell->window());
    EXPECT_TRUE(spin_until([&] { return quits == 1; }));
    shell.reset();  // the window is gone already; tearing down must not end it twice
    EXPECT_EQ(quits, 1);
}

// A window of its own, with its page loaded; `quits` counts the ends of the application.
std::unique_ptr<Shell> open_window(int& quits) {
    auto shell = std::make_unique<Shell>(ShellOptions{
        &embedded::page_assets(), &embedded::icon_assets(), [] { return resolve_engine_path(); },
        Automation::Off, [&quits] { ++quits; }, nullptr});
    shell->show_and_focus();
    EXPECT_TRUE(wait_for_load(shell->web_view()));
    return shell;
}

class WindowCloseDuringARun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    }

    // Starts a "run" engine that works until it reads a line (engine_cancel
    // sends one), and waits until it has started.
    static std::string start_run(WebKitWebView* view) {
        return js_in(view,
                     "window.runDone = new Promise((done) => {"
                     "  const started = new __KELO_HOST__.Channel(() => done('started'));"
                     "  window.runEnded = __KELO_HOST__.invoke('engine_run', {args: ['run',"
                     "    'out:{\"started\":true}', 'read-lines:1'], onEvent: started});"
                     "});"
                     "return await window.runDone;");
    }
};

// The close button during a run asks the page, which keeps the window (its
// dialog) until the user chooses; asked again, it quits. Without a run the
// window closes at once.
TEST_F(WindowCloseDuringARun, AsksThePageFirst) {
    int quits = 0;
    auto shell = open_window(quits);
    WebKitWebView* view = shell->web_view();
    ASSERT_EQ(js_in(view,
                    "window.asked = [];"
                    "__KELO_HOST__.onHostEvent((e) => window.asked.push(e.event));"),
              "ok:null");
    ASSERT_EQ(start_run(view), "ok:\"started\"");

    gtk_window_close(shell->window());
    ASSERT_TRUE(spin_until([&] { return js_in(view, "return window.asked.length;") == "ok:1"; }));
    EXPECT_EQ(js_in(view, "return window.asked;"), "ok:[\"close-requested\"]");
    // Past any delay of the receipt, the window is still there.
    EXPECT_EQ(js_in(view, "return await __KELO_HOST__.invoke('window:is_visible');"), "ok:true");
    EXPECT_EQ(quits, 0);
    EXPECT_NE(shell->window(), nullptr);

    // Asked again; this time the page's dialog says close: quit_app.
    gtk_window_close(shell->window());
    ASSERT_TRUE(spin_until([&] { return js_in(view, "return window.asked.length;") == "ok:2"; }));
    EXPECT_EQ(quits, 0);
    (void)js_in(view, "__KELO_HOST__.invoke('quit_app');");
    EXPECT_TRUE(spin_until([&] { return quits == 1; }));

    // The run ends; now the close button closes without asking.
    EXPECT_EQ(js_in(view,
                    "await __KELO_HOST__.invoke('engine_cancel', {app: null});"
                    "await window.runEnded; return window.asked.length;"),
              "ok:2");
    gtk_window_close(shell->window());
    EXPECT_TRUE(spin_until([&] { return quits == 2; }));
    EXPECT_EQ(shell->window(), nullptr);
}

// A page with nobody listening (or a listener that fails) cannot be asked:
// the window closes as before. Its engine goes on, as after quit_app, until
// this process ends and its input with it.
TEST_F(WindowCloseDuringARun, APageThatCannotAnswerNeverKeepsTheWindow) {
    for (const std::string listener :
         {"", "__KELO_HOST__.onHostEvent(() => { throw new Error('no dialog'); });"}) {
        SCOPED_TRACE(listener);
        int quits = 0;
        auto shell = open_window(quits);
        ASSERT_EQ(js_in(shell->web_view(), listener + "return null;"), "ok:null");
        ASSERT_EQ(start_run(shell->web_view()), "ok:\"started\"");
        gtk_window_close(shell->window());
        EXPECT_TRUE(spin_until([&] { return quits == 1; }));
        EXPECT_EQ(shell->window(), nullptr);
    }
}

// Sets (or, with nullptr, removes) an environment variable for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const char* value) {
        if (value != nullptr) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

// The page follows the user's languages as the environment names them, also
// where that locale is not installed (as here, where only C is) and through
// LANGUAGE, which WebKit alone reads neither of.
TEST(WindowLanguage, PageSeesTheUsersLanguagesFromTheEnvironment) {
    struct Case {
        const char* language;  // LANGUAGE, or nullptr for none
        const char* lang;
        const char* page_sees;
    };
    const Case cases[] = {
        {"ta", "ta_IN.UTF-8", R"(ok:["ta"])"},
        {nullptr, "ta_IN.UTF-8", R"(ok:["ta-IN"])"},
    };
    const ScopedEnv lc_all("LC_ALL", nullptr), lc_messages("LC_MESSAGES", nullptr);
    for (const Case& c : cases) {
        const ScopedEnv language("LANGUAGE", c.language), lang("LANG", c.lang);
        auto shell = std::make_unique<Shell>(
            ShellOptions{&embedded::page_assets(), &embedded::icon_assets(),
                         [] { return resolve_engine_path(); }, Automation::Off, [] {}, nullptr});
        shell->show_and_focus();
        ASSERT_TRUE(wait_for_load(shell->web_view()));
        EXPECT_EQ(js_in(shell->web_view(), "return navigator.languages;"), c.page_sees) << c.lang;
    }
}

// A whole host process: quit_app ends it with status 0 while its "run"
// engine goes on (it sees its stdin end, then leaves a marker).
TEST(HostProcess, QuitAppExitsWithZeroAndLeavesTheEngineRunning) {
    namespace fs = std::filesystem;
    const fs::path marker =
        fs::temp_directory_path() / ("kelo-quit-marker-" + std::to_string(::getpid()));
    fs::remove(marker);
    ::setenv("KELO_TEST_MARKER", marker.c_str(), 1);
    Result<std::unique_ptr<ChildProcess>> host =
        spawn_process({KELO_QUIT_CHECK_BINARY, {}, StdioMode::Inherit, CreationFlags::None});
    ::unsetenv("KELO_TEST_MARKER");
    ASSERT_TRUE(host.ok()) << host.error();
    Result<int> status = host.value()->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value(), 0);
    // A killed engine would never leave its marker.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!fs::exists(marker) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
}

}  // namespace
// Run on its own 1024 x 600 screen (a ctest entry of its own): a work area
// that cannot hold the window gets the largest window that fits, centred.
TEST(SmallScreen, WindowOpensAtTheLargestSizeThatFitsCentred) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
    ASSERT_LT(area.height, identity::kWindowHeight) << "this test needs a screen lower than 680 px";
    auto shell = std::make_unique<Shell>(
        ShellOptions{&embedded::page_assets(), &embedded::icon_assets(),
                     [] { return resolve_engine_path(); }, Automation::Off, [] {}, nullptr});
    shell->show_and_focus();
    ASSERT_TRUE(wait_for_load(shell->web_view()));
    int width = 0, height = 0;
    gtk_window_get_size(shell->window(), &width, &height);
    EXPECT_EQ(width, std::min(identity::kWindowWidth, area.width));
    EXPECT_EQ(height, area.height);
    GtkAllocation view;
    gtk_widget_get_allocation(GTK_WIDGET(shell->web_view()), &view);
    EXPECT_EQ(view.width, width);
    EXPECT_EQ(view.height, height);
    // The page gets the whole of it as its viewport.
    EXPECT_EQ(js_in(shell->web_view(), "return [innerWidth, innerHeight];"),
              "ok:[" + std::to_string(width) + "," + std::to_string(height) + "]");
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(shell->window()));
    int x = 0, y = 0;
    gdk_window_get_origin(native, &x, &y);
    EXPECT_NEAR(x, area.x + (area.width - width) / 2, 1);
    EXPECT_EQ(y, area.y);
}

}  // namespace kelo::gtk

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kelo::platform::prepare_process();
    return RUN_ALL_TESTS();
}

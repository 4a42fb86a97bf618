// The WebView2 backend in process, against the runtime double: the test
// plays the page from its own thread while the backend's window and message
// loop run on the test's main thread. The page is host/tests/page.

#include <gtest/gtest.h>
#include <shlobj.h>

#include <regex>
#include <thread>

#include "../../src/lib/identity.hpp"
#include "runtime_double.hpp"
#include "startup.hpp"
#include "test_support.hpp"
#include "webview2/main_window.hpp"
#include "webview2/web_view.hpp"
#include "webview2/window.hpp"
#include "win_util.hpp"

namespace kelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using webview2_double::Page;

// Runs the real window with the double until the page closes it. Whatever a
// test does, the backend must call the runtime on the UI thread only and run
// no message loop of its own inside the runtime's handlers.
// Also, as the runtime documents them: no controller closed inside one of
// its handlers, the focus handed over without moving it inside the page,
// and no document made before the bridge script was ready.
windows::WindowOptions window_options(
    std::chrono::milliseconds recovery_span = windows::WindowOptions{}.recovery_span) {
    return {&embedded::page_assets(),
            windows::RuntimeLoader{webview2_double::create_environment,
                                   webview2_double::available_version,
                                   webview2_double::compare_versions},
            [] { return engine_path_beside(testing::test_bin_dir() / "KeloOffice.exe"); },
            windows::DeveloperFeatures::Off, recovery_span};
}

int run_with_page(std::function<void(Page&)> play, webview2_double::Behaviour behaviour = {},
                  const windows::WindowOptions& options = window_options()) {
    webview2_double::play_page(std::move(play), std::move(behaviour));
    const int status = windows::run_window(options);
    webview2_double::finish_page();
    const webview2_double::Journal journal = webview2_double::final_journal();
    EXPECT_EQ(journal.wrong_thread_calls, 0) << "runtime calls from another thread";
    EXPECT_EQ(journal.nested_loops, 0) << "a message loop inside a runtime handler";
    EXPECT_EQ(journal.closed_in_handler, 0) << "a controller closed inside a runtime handler";
    for (COREWEBVIEW2_MOVE_FOCUS_REASON reason : journal.focus_reasons) {
        EXPECT_EQ(reason, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)
            << "the focus moved to the page's first or last element";
    }
    for (int ready : journal.scripts_ready_at_documents) {
        EXPECT_EQ(ready, 1) << "a document made without the bridge script";
    }
    return status;
}

std::string utf8(const std::wstring& wide) { return win::to_utf8(wide); }

// The token the injected script sends with every message.
std::string token_of(const webview2_double::Journal& journal) {
    if (journal.scripts.size() != 1) return {};
    std::smatch found;
    const std::string script = utf8(journal.scripts.front());
    if (!std::regex_search(script, found, std::regex("const nonce = '([0-9a-f]+)'"))) return {};
    return found[1];
}

std::string message(const std::string& token, int id, const std::string& command,
                    const json& args = json::object()) {
    // The arguments travel as a JSON text of their own, as the script sends them.
    return json{{"nonce", token}, {"id", id}, {"command", command}, {"args", args.dump()}}.dump();
}

constexpr wchar_t kOwnPage[] = L"kelo://app/index.html";

TEST(WebView2Backend, StartsTheWebViewAsTheAppNeedsIt) {
    webview2_double::Journal seen;
    RECT client{};
    std::vector<std::pair<int, int>> icons;  // width, system metric
    const int status = run_with_page([&](Page& page) {
        seen = page.journal();
        ::GetClientRect(seen.parent, &client);
        // The icon group 32512, large and small.
        for (auto [slot, metric] :
             {std::pair{GCLP_HICON, SM_CXICON}, std::pair{GCLP_HICONSM, SM_CXSMICON}}) {
            HICON icon = reinterpret_cast<HICON>(::GetClassLongPtrW(seen.parent, slot));
            ICONINFO info{};
            BITMAP bitmap{};
            if (icon != nullptr && ::GetIconInfo(icon, &info)) {
                ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
                ::DeleteObject(info.hbmColor);
                ::DeleteObject(info.hbmMask);
            }
            icons.emplace_back(bitmap.bmWidth, ::GetSystemMetrics(metric));
        }
        page.close_window();
    });
    ASSERT_EQ(icons.size(), 2u);
    for (auto [width, wanted] : icons) EXPECT_EQ(width, wanted);
    EXPECT_EQ(status, 0);
    // No browser folder: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER stays the user's.
    EXPECT_FALSE(seen.browser_folder_given);
    PWSTR local = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    EXPECT_EQ(seen.user_data_folder, std::wstring(local) + L"\\com.kelo.office.installer");
    ::CoTaskMemFree(local);
    // A runtime version (the one the SDK headers were made for), not the
    // SDK package's "1.0.…", which every runtime would pass.
    // The oldest runtime with custom scheme registration, pinned here.
    EXPECT_EQ(seen.target_version, L"110.0.1587.40");
    EXPECT_EQ(std::wstring(windows::kMinimumRuntimeVersion), L"110.0.1587.40");
    // No language of its own: the page gets the user's display language.
    EXPECT_EQ(seen.language, L"");
    wchar_t display[LOCALE_NAME_MAX_LENGTH] = L"";
    ASSERT_GT(::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), display,
                                 LOCALE_NAME_MAX_LENGTH, 0),
              0);
    ASSERT_FALSE(seen.page_languages.empty());
    EXPECT_EQ(seen.page_languages.front(), display);
    ASSERT_EQ(seen.schemes.size(), 1u);
    EXPECT_EQ(seen.schemes[0].name, L"kelo");
    EXPECT_TRUE(seen.schemes[0].secure);
    EXPECT_TRUE(seen.schemes[0].authority);
    EXPECT_EQ(seen.schemes[0].allowed_origins, 0u);
    // A release build: the browser's own UI is off, page messages on.
    EXPECT_EQ(seen.settings_json(), (json{{"contextMenus", false},
                                          {"devTools", false},
                                          {"statusBar", false},
                                          {"zoom", false},
                                          {"acceleratorKeys", false},
                                          {"pinchZoom", false},
                                          {"swipeNavigation", false},
                                          {"hostObjects", false},
                                          {"webMessages", true}}));
    EXPECT_EQ(seen.filters, std::vector<std::wstring>{L"kelo://app/*"});
    EXPECT_EQ(seen.deprecated_filter_calls, 0);
    EXPECT_EQ(seen.scripts_ready_at_documents, std::vector<int>{1});
    EXPECT_EQ(seen.navigated, std::vector<std::wstring>{kOwnPage});
    ASSERT_EQ(seen.scripts.size(), 1u);
    const std::string script = utf8(seen.scripts[0]);
    EXPECT_NE(script.find("window.chrome.webview"), std::string::npos);
    EXPECT_EQ(token_of(seen).size(), 32u);
    // Shown and focused by the start-up hook, the web view over the whole client area.
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.focused);
    EXPECT_EQ(seen.bounds.right, client.right);
    EXPECT_EQ(seen.bounds.bottom, client.bottom);
    EXPECT_TRUE(webview2_double::final_journal().closed);  // closed on the way out
}

TEST(WebView2Backend, ServesThePageFromTheBundleWithItsHeaders) {
    struct Case {
        std::wstring uri;
        int status;
        std::string type;
        std::string file;  // under host/tests/page, or empty
    };
    const std::vector<Case> cases = {
        {L"kelo://app/index.html", 200, "text/html; charset=utf-8", "index.html"},
        {L"kelo://app/", 200, "text/html; charset=utf-8", "index.html"},
        {L"kelo://app/page.js?v=2#top", 200, "text/javascript; charset=utf-8", "page.js"},
        {L"kelo://app/missing.js", 404, "text/plain; charset=utf-8", ""},
        {L"kelo://application/index.html", 404, "text/plain; charset=utf-8", ""},
    };
    std::vector<webview2_double::Response> responses;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  for (const Case& c : cases) responses.push_back(page.request(c.uri));
                  page.close_window();
              }),
              0);
    ASSERT_EQ(responses.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(utf8(cases[i].uri));
        const webview2_double::Response& response = responses[i];
        ASSERT_TRUE(response.answered);
        EXPECT_EQ(response.status, cases[i].status);
        EXPECT_EQ(response.header("Content-Type"), cases[i].type);
        EXPECT_EQ(response.header("Content-Security-Policy"),
                  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                  "base-uri 'none'; form-action 'none'");
        EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
        if (!cases[i].file.empty()) {
            EXPECT_EQ(response.body,
                      testing::read_file(fs::path(KELO_TEST_PAGE_DIR) / cases[i].file));
        }
    }
}

TEST(WebView2Backend, KeepsThePageOnItsOwnAddressesAndOpensNoWindows) {
    struct Case {
        std::wstring uri;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {L"kelo://app/index.html", true},
        {L"kelo://app/other.html?x#y", true},
        {L"https://kelo.example/help", false},
        {L"kelo://application/", false},
        {L"kelo://app.evil/", false},
        {L"file:///C:/windows/win.ini", false},
        {L"about:blank", false},
        {L"javascript:alert(1)", false},
    };
    std::vector<bool> allowed;
    bool popup = true, own_popup = true;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  for (const Case& c : cases) allowed.push_back(page.navigate(c.uri, true));
                  popup = page.open_window(L"https://kelo.example/popup");
                  own_popup = page.open_window(kOwnPage);
                  page.close_window();
              }),
              0);
    ASSERT_EQ(allowed.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(allowed[i], cases[i].allowed) << utf8(cases[i].uri);
    }
    EXPECT_FALSE(popup);
    EXPECT_FALSE(own_popup);
}

// Messages as the bridge script posts them; only those of the injected
// script (its token) from the app's own page get an answer, each in order.
TEST(WebView2Backend, AnswersOnlyTheInjectedScriptOfItsOwnPage) {
    std::vector<json> items;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  const std::string token = token_of(page.journal());
                  const std::string wrong(32, '0');
                  page.post(message(wrong, 1, "app:name"), kOwnPage);
                  page.post(message(token, 2, "app:name"), L"https://kelo.example/");
                  page.post(message(token, 3, "app:name"), L"kelo://app.evil/index.html");
                  page.post("not a message", kOwnPage);
                  page.post(json{{"nonce", token}, {"command", "app:name"}}.dump(), kOwnPage);
                  page.post(message(token, 4, "no:such"), kOwnPage);
                  page.post(message(token, 5, "window:close"), kOwnPage);
                  page.post(message(token, 6, "open_app", {{"path", 7}}), kOwnPage);
                  page.post(message(token, 7, "app:name"), kOwnPage);
                  page.post(message(token, 8, "window:inner_size"), kOwnPage);
                  page.post(message(token, 9, "window:title"), kOwnPage);
                  page.post(message(token, 10, "window:is_visible"), kOwnPage);
                  items = page.wait_for_items(7);
                  page.close_window();
              }),
              0);
    const std::vector<json> expected = {
        {{"id", 4}, {"error", "unknown command: no:such"}},
        {{"id", 5}, {"error", "command window:close is not allowed: the page has no grant for it"}},
        {{"id", 6},
         {"error", "invalid arguments for command open_app: argument \"path\" must be a string"}},
        {{"id", 7}, {"ok", "Kelo Office Apps Installer"}},
        {{"id", 8}, {"ok", {{"width", 1000}, {"height", 680}}}},
        {{"id", 9}, {"ok", "Kelo Office Apps Installer"}},
        {{"id", 10}, {"ok", true}},
    };
    EXPECT_EQ(items, expected);
}

// engine_run with a channel: every stdout record reaches the channel before
// the command's answer, in order; the channel is released at the end.
TEST(WebView2Backend, StreamsEngineRecordsBeforeTheAnswer) {
    std::vector<json> items;
    EXPECT_EQ(
        run_with_page([&](Page& page) {
            const std::string token = token_of(page.journal());
            const json args = {
                {"args", {"run", "out:{\"n\":1}", "out:not json", "flood:50", "out:{\"n\":2}"}},
                {"onEvent", {{"__KELO_CHANNEL__", 3}}}};
            page.post(message(token, 1, "engine_run", args), kOwnPage);
            // 53 records, the release and the answer.
            items = page.wait_for_items(55);
            page.close_window();
        }),
        0);
    ASSERT_EQ(items.size(), 55u);
    EXPECT_EQ(items[0], json::parse(R"([3,{"n":1}])"));
    EXPECT_EQ(items[1],
              json::parse(R"([3,{"v":1,"type":"log","level":"warn","message":"not json"}])"));
    for (std::size_t i = 2; i < 52; ++i) {
        ASSERT_TRUE(items[i].is_array() && items[i].size() == 2 && items[i][0] == 3) << items[i];
    }
    EXPECT_EQ(items[52], json::parse(R"([3,{"n":2}])"));
    // The release and the answer, behind every record.
    std::vector<json> tail(items.begin() + 53, items.end());
    EXPECT_NE(std::find(tail.begin(), tail.end(), json::parse("[3]")), tail.end());
    EXPECT_NE(std::find(tail.begin(), tail.end(), json::parse(R"({"id":1,"ok":null})")),
              tail.end());
}

// The close button (WM_CLOSE) during a run asks the page first: a page that
// takes the question keeps the window; one with nobody listening lets it
// close. Without a run it closes at once.
TEST(WebView2Backend, ClosingDuringARunAsksThePageFirst) {
    const auto receipt = [](const std::string& token, int request, bool taken) {
        return json{{"nonce", token}, {"receipt", request}, {"taken", taken}}.dump();
    };
    std::vector<json> asked, kept;
    const int status = run_with_page([&](Page& page) {
        const std::string token = token_of(page.journal());
        const json args = {{"args", {"run", "out:{\"started\":true}", "read-lines:1"}},
                           {"onEvent", {{"__KELO_CHANNEL__", 1}}}};
        page.post(message(token, 1, "engine_run", args), kOwnPage);
        (void)page.wait_for_items(1);  // started
        page.close_window();
        asked = page.wait_for_items(2);
        page.post(receipt(token, 1, true), kOwnPage);
        // Kept: the window still answers; the engine ends on its line.
        page.post(message(token, 2, "window:is_visible"), kOwnPage);
        page.post(message(token, 3, "engine_cancel", {{"app", nullptr}}), kOwnPage);
        // + visible, cancel written, the line the engine read, release, run answered
        kept = page.wait_for_items(7);
        // No run any more: closing does not ask.
        page.close_window();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], json::parse(R"([1,{"started":true}])"));
    EXPECT_EQ(asked[1], json::parse(R"({"event":"close-requested","request":1})"));
    ASSERT_EQ(kept.size(), 7u);
    std::vector<json> tail(kept.begin() + 2, kept.end());
    for (const char* item :
         {R"({"id":2,"ok":true})", R"({"id":3,"ok":null})", R"({"id":1,"ok":null})"}) {
        EXPECT_NE(std::find(tail.begin(), tail.end(), json::parse(item)), tail.end()) << item;
    }
    for (const json& item : tail) EXPECT_FALSE(item.contains("event")) << "asked again";

    // A page with nobody listening: its receipt closes the window.
    std::vector<json> told;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  const std::string token = token_of(page.journal());
                  const json args = {{"args", {"run", "out:{\"started\":true}", "read-lines:1"}},
                                     {"onEvent", {{"__KELO_CHANNEL__", 1}}}};
                  page.post(message(token, 1, "engine_run", args), kOwnPage);
                  (void)page.wait_for_items(1);
                  page.close_window();
                  told = page.wait_for_items(2);
                  page.post(receipt(token, 1, false), kOwnPage);
              }),
              0);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], json::parse(R"({"event":"close-requested","request":1})"));
}

// quit_app ends the window with status 0 and leaves a running engine alone.
TEST(WebView2Backend, QuitAppEndsWithZeroAndLeavesEnginesRunning) {
    const fs::path marker = testing::scratch_dir("quit") / "engine-finished";
    const int status = run_with_page([&](Page& page) {
        const std::string token = token_of(page.journal());
        const json args = {{"args", {"run", "sleep:5000", "touch:" + marker.string()}},
                           {"onEvent", {{"__KELO_CHANNEL__", 1}}}};
        page.post(message(token, 1, "engine_run", args), kOwnPage);
        page.post(message(token, 2, "quit_app"), kOwnPage);
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(marker));  // ended before the engine did
    for (int i = 0; i < 400 && !fs::exists(marker); ++i) ::Sleep(50);
    EXPECT_TRUE(fs::exists(marker));
    fs::remove_all(marker.parent_path());
}

// The runtime's processes fail: a renderer gone is reloaded, a browser
// process gone gets a web view made again from a new environment (same
// token, the page at its entry document); either way the page is answered
// again afterwards.
TEST(WebView2Backend, RecoversWhenTheWebViewsProcessesFail) {
    std::vector<json> items;
    webview2_double::Journal after_renderer, after_browser;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  const std::string token = token_of(page.journal());
                  page.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                  after_renderer = page.wait_for([](const auto& j) { return j.reloads == 1; });
                  page.post(message(token, 1, "app:name"), kOwnPage);
                  if (page.wait_for_items(1).size() != 1) return page.close_window();
                  page.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
                  after_browser = page.wait_for([](const auto& j) {
                      return j.controllers == 2 && j.navigated.size() == 2 && j.visible;
                  });
                  page.post(message(token, 2, "app:name"), kOwnPage);
                  items = page.wait_for_items(2);
                  page.close_window();
              }),
              0);
    EXPECT_EQ(after_renderer.reloads, 1);
    EXPECT_EQ(after_renderer.controllers, 1);
    EXPECT_EQ(after_browser.environments, 2);
    EXPECT_EQ(after_browser.controllers_closed, 1);  // the dead one
    EXPECT_EQ(after_browser.navigated, (std::vector<std::wstring>{kOwnPage, kOwnPage}));
    ASSERT_EQ(after_browser.scripts.size(), 2u);
    EXPECT_EQ(after_browser.scripts[1], after_browser.scripts[0]);
    EXPECT_EQ(items, (std::vector<json>{{{"id", 1}, {"ok", "Kelo Office Apps Installer"}},
                                        {{"id", 2}, {"ok", "Kelo Office Apps Installer"}}}));
}

// Failing again and again, the window gives up: a message box of its own,
// then status 1. A renderer that stops responding counts like one that exited.
TEST(WebView2Backend, GivesUpAfterRepeatedProcessFailures) {
    testing::MessageBoxSeen box;
    webview2_double::Journal before_last;
    HWND window = nullptr;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  window = page.journal().parent;
                  for (int i = 1; i <= windows::WebViewHost::kMaxRecoveries; ++i) {
                      page.fail_process(
                          i == 2 ? COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                                 : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                      before_last = page.wait_for([i](const auto& j) { return j.reloads == i; });
                      if (before_last.reloads != i) return page.close_window();  // no recovery
                  }
                  page.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                  box = testing::dismiss_message_box(::GetCurrentProcessId());
              }),
              1);
    EXPECT_EQ(before_last.reloads, windows::WebViewHost::kMaxRecoveries);
    EXPECT_EQ(box.title, L"Kelo Office Apps Installer");
    EXPECT_NE(box.text.find(L"stopped working"), std::wstring::npos) << utf8(box.text);
    EXPECT_EQ(box.owner, window);
}

// Failures spread over a long install are not held against the window: only
// those within the recovery span count.
TEST(WebView2Backend, ForgetsProcessFailuresOlderThanTheRecoverySpan) {
    constexpr auto kSpan = std::chrono::milliseconds(400);
    webview2_double::Journal after;
    std::vector<json> items;
    EXPECT_EQ(
        run_with_page(
            [&](Page& page) {
                const std::string token = token_of(page.journal());
                const int failures = windows::WebViewHost::kMaxRecoveries + 2;
                for (int i = 1; i <= failures; ++i) {
                    page.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
                    after = page.wait_for([i](const auto& j) { return j.reloads == i; });
                    if (after.reloads != i) return page.close_window();
                    if (i == windows::WebViewHost::kMaxRecoveries) ::Sleep(2 * kSpan.count());
                }
                page.post(message(token, 1, "app:name"), kOwnPage);
                items = page.wait_for_items(1);
                page.close_window();
            },
            {}, window_options(kSpan)),
        0);
    EXPECT_EQ(after.reloads, windows::WebViewHost::kMaxRecoveries + 2);
    EXPECT_EQ(items, (std::vector<json>{{{"id", 1}, {"ok", "Kelo Office Apps Installer"}}}));
}

// The bridge script is registered asynchronously: the page is navigated once
// it is ready (run_with_page checks every document had it); a registration
// that fails is a start-up failure with its box.
TEST(WebView2Backend, NavigatesOnlyOnceTheBridgeScriptIsReady) {
    testing::MessageBoxSeen box;
    webview2_double::Behaviour failing;
    failing.script_result = E_OUTOFMEMORY;
    std::thread user([&] { box = testing::dismiss_message_box(::GetCurrentProcessId()); });
    ::testing::internal::CaptureStderr();
    const int status = run_with_page([](Page&) {}, failing);
    const std::string err = ::testing::internal::GetCapturedStderr();
    user.join();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(webview2_double::final_journal().navigated.empty());
    EXPECT_NE(box.text.find(L"cannot start:"), std::wstring::npos) << utf8(box.text);
    EXPECT_EQ(err.rfind("error while running Kelo Office Apps Installer: the page bridge could "
                        "not be added: ",
                        0),
              0u)
        << err;
}

// Moved on the screen, the web view is told, so that its popups and what a
// screen reader learns of its place follow the window.
TEST(WebView2Backend, TellsTheWebViewWhenTheWindowMoves) {
    int before = 0;
    webview2_double::Journal after;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  const webview2_double::Journal now = page.journal();
                  before = now.position_notifications;
                  RECT outer{};
                  ::GetWindowRect(now.parent, &outer);
                  ::SetWindowPos(now.parent, nullptr, outer.left + 40, outer.top + 30, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                  after = page.journal();
                  page.close_window();
              }),
              0);
    EXPECT_GT(after.position_notifications, before);
}

// Shutting down during a run: refused with a reason, and when the session
// ends anyway the engine gets its cancel line and has stopped before the
// window lets Windows go on. Outside a run nothing is held off.
TEST(WebView2Backend, HoldsOffTheSessionsEndDuringARun) {
    const fs::path marker = testing::scratch_dir("session-end") / "engine-stopped";
    LRESULT idle = FALSE, during = TRUE, after_run = FALSE;
    bool stopped_on_return = false;
    std::vector<json> items;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  idle = page.send_to_window(WM_QUERYENDSESSION, 0, 0);
                  const std::string token = token_of(page.journal());
                  const json args = {{"args",
                                      {"run", "out:{\"started\":true}", "read-lines:1", "sleep:300",
                                       "touch:" + marker.string()}},
                                     {"onEvent", {{"__KELO_CHANNEL__", 1}}}};
                  page.post(message(token, 1, "engine_run", args), kOwnPage);
                  (void)page.wait_for_items(1);  // started
                  during = page.send_to_window(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
                  page.send_to_window(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                  stopped_on_return = fs::exists(marker);
                  // The line it read, the release, the answer.
                  items = page.wait_for_items(4);
                  after_run = page.send_to_window(WM_QUERYENDSESSION, 0, 0);
                  page.close_window();
              }),
              0);
    EXPECT_EQ(idle, TRUE);
    EXPECT_EQ(during, FALSE);
    EXPECT_TRUE(stopped_on_return);
    EXPECT_EQ(after_run, TRUE);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[1], json::parse(R"([1,{"stdin":"{\"type\":\"cancel\"}\n"}])")) << items[1];
    fs::remove_all(marker.parent_path());
}

// The reason Windows shows for a held-off shutdown, in the user's language.
TEST(SessionEnd, TheReasonIsInTheUsersLanguage) {
    EXPECT_EQ(windows::session_end_reason(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
              L"Installing Kelo Office apps\u2026");
    EXPECT_EQ(windows::session_end_reason(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)),
              L"Installing Kelo Office apps\u2026");
    EXPECT_EQ(
        win::to_utf8(windows::session_end_reason(MAKELANGID(LANG_TAMIL, SUBLANG_TAMIL_INDIA))),
        "Kelo Office \xe0\xae\x9a\xe0\xaf\x86\xe0\xae\xaf\xe0\xae\xb2\xe0\xae\xbf"
        "\xe0\xae\x95\xe0\xae\xb3\xe0\xaf\x8d \xe0\xae\xa8\xe0\xae\xbf\xe0\xae\xb1"
        "\xe0\xaf\x81\xe0\xae\xb5\xe0\xae\xaa\xe0\xaf\x8d\xe0\xae\xaa\xe0\xae\x9f"
        "\xe0\xaf\x81\xe0\xae\x95\xe0\xae\xbf\xe0\xae\xa9\xe0\xaf\x8d\xe0\xae\xb1"
        "\xe0\xae\xa9\xe2\x80\xa6");
}

// The folder picker's modal loop runs from the window's queue, not inside
// the WebMessageReceived handler that asked for it: meanwhile the page is
// answered, and the choice (none: cancelled) comes when it closes. The
// request is posted from a thread of its own, so that a backend that opened
// the dialog inside the handler shows as a nested loop instead of a hang.
TEST(WebView2Backend, OpensTheFolderPickerOutsideTheMessageHandler) {
    std::vector<json> while_open, items;
    std::wstring title;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  const std::string token = token_of(page.journal());
                  std::thread asking([&] {
                      page.post(message(token, 1, "dialog:open",
                                        {{"directory", true}, {"title", "Choose a folder"}}),
                                kOwnPage);
                  });
                  HWND dialog = testing::find_window(::GetCurrentProcessId(), L"#32770");
                  page.post(message(token, 2, "app:name"), kOwnPage);
                  while_open = page.wait_for_items(1);
                  if (dialog != nullptr) {
                      title = testing::text_of(dialog);
                      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                  }
                  asking.join();
                  items = page.wait_for_items(2);
                  page.close_window();
              }),
              0);
    EXPECT_EQ(title, L"Choose a folder");
    EXPECT_EQ(while_open, (std::vector<json>{{{"id", 2}, {"ok", "Kelo Office Apps Installer"}}}));
    EXPECT_EQ(items, (std::vector<json>{{{"id", 2}, {"ok", "Kelo Office Apps Installer"}},
                                        {{"id", 1}, {"ok", nullptr}}}));
}

// The opener, as the page's links use it: a scheme with a program registered
// for it starts that program off the UI thread (the program takes 1.5 s to
// be ready for input, and the page is answered meanwhile); a scheme with
// none fails with the system's text and no error box of the shell's own.
TEST(WebView2Backend, OpensAddressesOffTheUiThreadWithoutTheShellsErrorBox) {
    const fs::path dir = testing::scratch_dir("opener");
    const fs::path record = dir / "handler-command-line.txt";
    testing::set_env(L"KELO_URL_HANDLER_RECORD", record.wstring());
    // tel: gets the stand-in (in the classes root: this Wine does not merge
    // the user's own classes into it); mailto: (Wine has a handler for it)
    // is not touched.
    const std::wstring key = L"tel";
    const std::wstring command =
        L"\"" + (testing::test_bin_dir() / "url_handler_standin.exe").wstring() + L"\" \"%1\"";
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"URL Protocol", REG_SZ, L"",
                                sizeof(wchar_t)),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, (key + L"\\shell\\open\\command").c_str(),
                                nullptr, REG_SZ, command.c_str(),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    std::vector<json> opened, failed;
    HWND box = nullptr;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  const std::string token = token_of(page.journal());
                  page.post(message(token, 1, "opener:open", {{"url", "tel:441234"}}), kOwnPage);
                  page.post(message(token, 2, "app:name"), kOwnPage);
                  opened = page.wait_for_items(2);
                  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
                  page.post(message(token, 3, "opener:open", {{"url", "tel:449876"}}), kOwnPage);
                  failed = page.wait_for_items(3);
                  box = testing::find_window(::GetCurrentProcessId(), L"#32770", 1000);
                  if (box != nullptr) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                  page.close_window();
              }),
              0);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    testing::unset_env(L"KELO_URL_HANDLER_RECORD");
    EXPECT_EQ(opened, (std::vector<json>{{{"id", 2}, {"ok", "Kelo Office Apps Installer"}},
                                         {{"id", 1}, {"ok", nullptr}}}));
    const std::string line = testing::read_file(record);
    std::wstring got(reinterpret_cast<const wchar_t*>(line.data()), line.size() / sizeof(wchar_t));
    EXPECT_NE(got.find(L"tel:441234"), std::wstring::npos) << utf8(got);
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed[2]["id"], 3);
    EXPECT_EQ(failed[2]["error"].get<std::string>().rfind("failed to open address: ", 0), 0u)
        << failed[2];
    EXPECT_EQ(box, nullptr) << "the shell showed an error box of its own";
    fs::remove_all(dir);
}

// Back in the window after Alt+Tab, the keys go to the page again.
TEST(WebView2Backend, GivesTheFocusBackToThePageWhenActivatedAgain) {
    int before = 0;
    webview2_double::Journal after;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  before = page.wait_for([](const auto& j) { return j.focused; }).focus_moves;
                  page.switch_away_and_back();
                  after = page.journal();
                  page.close_window();
              }),
              0);
    EXPECT_GT(after.focus_moves, before);
}

// Moved to a monitor of another scale: the window takes the rectangle
// Windows suggests, and the web view fills its new client area.
TEST(WebView2Backend, FollowsADpiChangeWithTheWindowAndTheWebView) {
    RECT suggested{}, outer{}, client{};
    webview2_double::Journal seen;
    EXPECT_EQ(run_with_page([&](Page& page) {
                  const HWND window = page.journal().parent;
                  RECT now{};
                  ::GetWindowRect(window, &now);
                  // At 120 DPI: a quarter larger, the same top left corner.
                  suggested = {now.left, now.top, now.left + (now.right - now.left) * 5 / 4,
                               now.top + (now.bottom - now.top) * 5 / 4};
                  page.change_dpi(120, suggested);
                  ::GetWindowRect(window, &outer);
                  ::GetClientRect(window, &client);
                  seen = page.journal();
                  page.close_window();
              }),
              0);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    EXPECT_EQ(outer.right, suggested.right);
    EXPECT_EQ(outer.bottom, suggested.bottom);
    EXPECT_EQ(seen.bounds.right, client.right);
    EXPECT_EQ(seen.bounds.bottom, client.bottom);
    EXPECT_GT(client.right, 1000);
}

// Where the work area cannot hold 1000 x 680 logical pixels at the DPI, the
// window is the largest that fits, centred; where it can, nothing changes.
TEST(WindowPlacement, FitsTheWorkAreaAtItsDpi) {
    struct Case {
        RECT work;
        UINT dpi;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1920, 1008}, 144}, {{0, 0, 1920, 1008}, 168}, {{0, 0, 1024, 600}, 96},
        {{0, 0, 1600, 1000}, 96},  {{0, 72, 1366, 768}, 120}, {{1920, 0, 3840, 1040}, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + std::to_string(c.work.right - c.work.left) +
                     " x " + std::to_string(c.work.bottom - c.work.top));
        RECT frame{0, 0, 0, 0};
        ASSERT_TRUE(::AdjustWindowRectExForDpi(&frame, windows::MainWindow::kStyle, FALSE,
                                               windows::MainWindow::kExStyle, c.dpi));
        const LONG frame_w = frame.right - frame.left, frame_h = frame.bottom - frame.top;
        const LONG want_w = ::MulDiv(1000, static_cast<int>(c.dpi), 96);
        const LONG want_h = ::MulDiv(680, static_cast<int>(c.dpi), 96);
        const LONG work_w = c.work.right - c.work.left, work_h = c.work.bottom - c.work.top;
        const RECT got = windows::fitted_window_rect(c.work, c.dpi, 1000, 680);
        const LONG client_w = (got.right - got.left) - frame_w;
        const LONG client_h = (got.bottom - got.top) - frame_h;
        EXPECT_EQ(client_w, std::min(want_w, work_w - frame_w));
        EXPECT_EQ(client_h, std::min(want_h, work_h - frame_h));
        EXPECT_GE(got.left, c.work.left);
        EXPECT_GE(got.top, c.work.top);
        EXPECT_LE(got.right, c.work.right);
        EXPECT_LE(got.bottom, c.work.bottom);
        EXPECT_NEAR(got.left - c.work.left, c.work.right - got.right, 1);
        EXPECT_NEAR(got.top - c.work.top, c.work.bottom - got.bottom, 1);
    }
}

// A window larger than the work area keeps its title bar inside it; one that
// fits is centred.
TEST(WindowPlacement, KeepsTheTitleBarInsideTheWorkArea) {
    struct Case {
        RECT work;
        SIZE outer;
        RECT expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1920, 1008}, {1506, 1054}, {207, 0, 1713, 1054}},
        {{0, 72, 1920, 1080}, {1506, 1054}, {207, 72, 1713, 1126}},
        {{0, 0, 1600, 1000}, {1016, 719}, {292, 140, 1308, 859}},
        {{1920, 0, 3200, 1000}, {1506, 700}, {1920, 150, 3426, 850}},
    };
    for (const Case& c : cases) {
        const RECT got = windows::place_in_work_area(c.work, c.outer);
        EXPECT_EQ((std::vector<LONG>{got.left, got.top, got.right, got.bottom}),
                  (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right,
                                     c.expected.bottom}));
    }
}

// The window itself cannot be made: a box says so before the line on stderr
// and status 1. Here a class of the window's name that refuses to create
// windows stands in for whatever makes CreateWindowExW fail.
TEST(WebView2Backend, AWindowThatCannotBeMadeGetsABox) {
    WNDCLASSEXW refusing{};
    refusing.cbSize = sizeof refusing;
    refusing.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message == WM_NCCREATE) return FALSE;
        return ::DefWindowProcW(window, message, wparam, lparam);
    };
    refusing.hInstance = ::GetModuleHandleW(nullptr);
    refusing.lpszClassName = L"KeloOfficeInstallerWindow";
    ASSERT_NE(::RegisterClassExW(&refusing), 0);
    testing::MessageBoxSeen box;
    std::thread user([&] { box = testing::dismiss_message_box(::GetCurrentProcessId()); });
    ::testing::internal::CaptureStderr();
    const int status = windows::run_window(window_options());
    const std::string err = ::testing::internal::GetCapturedStderr();
    user.join();
    ::UnregisterClassW(L"KeloOfficeInstallerWindow", ::GetModuleHandleW(nullptr));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(box.title, L"Kelo Office Apps Installer");
    EXPECT_NE(box.text.find(L"cannot start"), std::wstring::npos) << utf8(box.text);
    EXPECT_EQ(err.rfind("error while running Kelo Office Apps Installer: the window could not be "
                        "made: ",
                        0),
              0u)
        << err;
}

}  // namespace
}  // namespace kelo

#pragma once
// The GTK 3 + WebKitGTK window shell: the main window, the page served from
// memory, the page bridge and the shell facilities.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "../lib/assets.hpp"
#include "../lib/close_guard.hpp"
#include "../lib/commands.hpp"
#include "../lib/engine_bridge.hpp"
#include "../lib/host_commands.hpp"
#include "gobject_ptr.hpp"
#include "page_bridge.hpp"

namespace kelo::gtk {

// WebDriver automation: only when the environment asks for it (KELO_AUTOMATION=1).
enum class Automation { Off, On };

struct ShellOptions {
    const AssetBundle* page = nullptr;
    const AssetBundle* icon = nullptr;  // may be empty: no window icon
    EngineLocator locate_engine;
    Automation automation = Automation::Off;
    // Called when the window closes or the page calls quit_app.
    std::function<void()> on_quit;
    // Told about every navigation or new window the policy refused.
    std::function<void(const std::string& uri)> on_navigation_refused;
};

class Shell final : public ShellActions {
  public:
    // Needs an initialised GTK; throws std::runtime_error with the cause.
    // `early_hello`, when given, answers the page's first ["hello"] run.
    explicit Shell(ShellOptions options, std::shared_ptr<EarlyHello> early_hello = nullptr);
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The start-up hook: make the main window visible, then focus it.
    void show_and_focus();

    [[nodiscard]] GtkWindow* window() const { return GTK_WINDOW(window_); }
    [[nodiscard]] WebKitWebView* web_view() const { return web_view_; }

    // ShellActions
    void quit() override;
    void open_address(const std::string& url, std::shared_ptr<Caller> caller) override;
    void pick_path(const FolderDialogOptions& options, std::shared_ptr<Caller> caller) override;
    std::string window_title() override;
    nlohmann::json inner_size() override;
    bool is_visible() override;
    void announce(const std::string& text) override;

  private:
    static void serve_asset(WebKitURISchemeRequest* request, void* self);
    static int decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                             WebKitPolicyDecisionType type, void* self);
    static GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction* action, void* self);
    static void on_destroy(GtkWidget*, void* self);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, void* self);
    static gboolean on_map_event(GtkWidget* window, GdkEvent*, void* self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      void* self);
    void refuse(const char* uri);
    void set_icon();

    ShellOptions options_;
    std::shared_ptr<EngineState> engine_state_;
    CommandRegistry registry_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    unsigned long destroy_handler_ = 0;
    std::unique_ptr<PageBridge> bridge_;
    std::shared_ptr<CloseGuard> close_guard_;
};

// Interactive mode: opens the window and runs the main loop until the
// application ends. 0 on a normal end; on failure "error while running Kelo
// Office Apps Installer" and the cause on stderr, and 1.
[[nodiscard]] int run_interactive(const AssetBundle& page, const AssetBundle& icon);

}  // namespace kelo::gtk

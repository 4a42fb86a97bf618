#pragma once
// The main window with its WebView2: the environment and controller, the
// settings, the page served from memory, the navigation policy, the page
// bridge's transport, and the shell facilities the page's commands use.

#include <windows.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "../../lib/close_guard.hpp"
#include "../../lib/commands.hpp"
#include "../../lib/host_commands.hpp"
#include "../../lib/page_bridge.hpp"
#include "main_window.hpp"
#include "window.hpp"

namespace kelo::windows {

class WebViewHost final : public ShellActions {
  public:
    // Makes the (hidden) main window; throws std::runtime_error with the cause.
    WebViewHost(const WindowOptions& options, HINSTANCE instance);
    ~WebViewHost() override;
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // Starts creating the environment; the window is shown and focused once
    // the web view exists. On failure the application ends and failure()
    // tells why.
    void start(RuntimeLoader runtime);

    // Set when start-up failed: the text for stderr.
    [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

    // ShellActions
    void quit() override;
    void open_address(const std::string& url, std::shared_ptr<Caller> caller) override;
    void pick_path(const FolderDialogOptions& options, std::shared_ptr<Caller> caller) override;
    std::string window_title() override;
    nlohmann::json inner_size() override;
    bool is_visible() override;
    void announce(const std::string& text) override;

    // Failures of the web view's processes it recovers from; one more ends
    // the program with a message box and status 1.
    static constexpr int kMaxRecoveries = 3;
    // How long the end of the session waits for a cancelled run to stop.
    static constexpr std::chrono::milliseconds kSessionEndWait{std::chrono::seconds(5)};

  private:
    class Transport;
    // What a start-up or recovery failure is put down to, for its message.
    enum class Cause { NoRuntime, OldRuntime, DataFolder, FolderInUse, DiskFull, Crashed, Other };
    [[nodiscard]] static Cause cause_of(HRESULT result, Cause otherwise);

    [[nodiscard]] bool runtime_usable();
    void create_environment();
    void on_bridge_ready();
    void stop_run_for_session_end();
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void configure_settings();
    void add_handlers();
    void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    void receive(ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void recreate();
    void fail(Cause cause, std::string text);

    WindowOptions options_;
    RuntimeLoader runtime_;
    bool commands_bound_ = false;
    std::deque<std::chrono::steady_clock::time_point> recoveries_;
    std::shared_ptr<EngineState> engine_state_;
    CommandRegistry registry_;
    std::unique_ptr<MainWindow> window_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    std::shared_ptr<PageBridge> bridge_;
    std::shared_ptr<CloseGuard> close_guard_;
    std::optional<std::string> failure_;
    std::wstring data_folder_;
};

}  // namespace kelo::windows

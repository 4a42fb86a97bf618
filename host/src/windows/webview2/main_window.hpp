#pragma once
// The Win32 main window: fixed client size in logical pixels at the
// monitor's DPI (smaller where the work area cannot hold it), centred on the
// work area of the monitor it opens on, not resizable or maximizable, the
// program's icon. It holds off the end of the session while a run is going. It also carries the UI
// thread's task queue: tasks posted from any thread run in its message loop.

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelo::windows {

class MainWindow {
  public:
    // Throws std::runtime_error with the system's text when the window
    // cannot be made. `on_resize` gets the client rectangle (physical pixels).
    MainWindow(HINSTANCE instance, std::function<void(const RECT&)> on_resize);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    [[nodiscard]] HWND handle() const { return window_; }
    // Called each time the window gets the keyboard focus.
    void set_focus_handler(std::function<void()> on_focus) { on_focus_ = std::move(on_focus); }
    // The start-up hook: make it visible, bring it to the foreground, focus it.
    void show_and_focus();
    // Ends the application: the window goes (from the message loop, soon),
    // then the message loop ends with 0. Nobody is asked.
    void close();
    // Asked on the close button (WM_CLOSE): true lets the window close now.
    void set_close_request(std::function<bool()> may_close) { may_close_ = std::move(may_close); }
    // Called each time the window has moved.
    void set_move_handler(std::function<void()> on_move) { on_move_ = std::move(on_move); }
    // Shutting down, restarting or signing out: while `run_going` holds, the
    // session's end is refused with a reason the user reads; if it ends
    // anyway, `end_run` stops the run cleanly before the handler returns.
    void set_session_guard(std::function<bool()> run_going, std::function<void()> end_run) {
        run_going_ = std::move(run_going);
        end_run_ = std::move(end_run);
    }

    // Runs a task on the UI thread later (never inside the call), from any
    // thread; tasks posted once the window has gone are dropped. The poster
    // may outlive the window.
    using Poster = std::function<void(std::function<void()>)>;
    [[nodiscard]] Poster poster() const;

    // The window style: closable and minimizable, neither resizable nor maximizable.
    static constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    static constexpr DWORD kExStyle = 0;

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_tasks();

    HWND window_ = nullptr;
    std::function<void(const RECT&)> on_resize_;
    std::function<bool()> may_close_;
    std::function<void()> on_focus_;
    std::function<void()> on_move_;
    std::function<bool()> run_going_;
    std::function<void()> end_run_;
    bool blocking_session_end_ = false;
    struct Tasks {
        std::mutex mutex;
        HWND window = nullptr;  // null once the window has gone
        std::vector<std::function<void()>> queue;
        void post(std::function<void()> task);
    };
    std::shared_ptr<Tasks> tasks_ = std::make_shared<Tasks>();
};

// The outer rectangle of the main window for a client area of `width` x
// `height` logical pixels at `dpi`, centred on `work`; where the work area
// cannot hold it, the client area shrinks until the window fits (the page
// scrolls).
[[nodiscard]] RECT fitted_window_rect(const RECT& work, UINT dpi, int width, int height);

// The reason shown while the session's end is held off, in the user's
// display language (the page's own default): English, or Tamil.
[[nodiscard]] std::wstring session_end_reason(LANGID language);

// A window of `outer` size centred on `work`; one larger than the work area
// keeps its top left corner, and so its title bar, inside it.
[[nodiscard]] RECT place_in_work_area(const RECT& work, SIZE outer);

}  // namespace kelo::windows

#include "main_window.hpp"

#include <algorithm>
#include <stdexcept>

#include "../../lib/identity.hpp"
#include "../win_util.hpp"

namespace kelo::windows {

namespace {

constexpr wchar_t kClassName[] = L"KeloOfficeInstallerWindow";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kCloseNow = WM_APP + 2;  // close() and quit_app: WM_CLOSE would ask first
constexpr int kIconId = 32512;

[[noreturn]] void fail(std::string_view what) {
    throw std::runtime_error(std::string(what) + ": " + win::error_text(::GetLastError()));
}

}  // namespace

RECT place_in_work_area(const RECT& work, SIZE outer) {
    const LONG left = work.left + std::max<LONG>(0, ((work.right - work.left) - outer.cx) / 2);
    const LONG top = work.top + std::max<LONG>(0, ((work.bottom - work.top) - outer.cy) / 2);
    return {left, top, left + outer.cx, top + outer.cy};
}

RECT fitted_window_rect(const RECT& work, UINT dpi, int width, int height) {
    const int scale = static_cast<int>(dpi);
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&frame, MainWindow::kStyle, FALSE, MainWindow::kExStyle, dpi);
    const LONG frame_width = frame.right - frame.left, frame_height = frame.bottom - frame.top;
    const LONG client_width = std::min<LONG>(::MulDiv(width, scale, USER_DEFAULT_SCREEN_DPI),
                                             (work.right - work.left) - frame_width);
    const LONG client_height = std::min<LONG>(::MulDiv(height, scale, USER_DEFAULT_SCREEN_DPI),
                                              (work.bottom - work.top) - frame_height);
    return place_in_work_area(work, {std::max<LONG>(client_width, 0) + frame_width,
                                     std::max<LONG>(client_height, 0) + frame_height});
}

std::wstring session_end_reason(LANGID language) {
    if (PRIMARYLANGID(language) == LANG_TAMIL) {
        return L"Kelo Office \u0b9a\u0bc6\u0baf\u0bb2\u0bbf\u0b95\u0bb3\u0bcd "
               L"\u0ba8\u0bbf\u0bb1\u0bc1\u0bb5\u0baa\u0bcd\u0baa\u0b9f\u0bc1\u0b95"
               L"\u0bbf\u0ba9\u0bcd\u0bb1\u0ba9\u2026";
    }
    return L"Installing Kelo Office apps\u2026";
}

MainWindow::MainWindow(HINSTANCE instance, std::function<void(const RECT&)> on_resize)
    : on_resize_(std::move(on_resize)) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kClassName;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    const int big = ::GetSystemMetrics(SM_CXICON), small = ::GetSystemMetrics(SM_CXSMICON);
    window_class.hIcon = static_cast<HICON>(
        ::LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, big, big, LR_DEFAULTCOLOR));
    window_class.hIconSm = static_cast<HICON>(::LoadImageW(
        instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, small, small, LR_DEFAULTCOLOR));
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        fail("the window class could not be registered");
    }
    const std::wstring title = win::to_wide(identity::kProductName).value_or(L"");
    // Made where Windows places a new window, then sized for the DPI of that
    // monitor and centred on its work area before it is shown.
    window_ =
        ::CreateWindowExW(kExStyle, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window_ == nullptr) fail("the window could not be made");
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT rect = fitted_window_rect(monitor.rcWork, ::GetDpiForWindow(window_),
                                         identity::kWindowWidth, identity::kWindowHeight);
    ::SetWindowPos(window_, nullptr, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    std::lock_guard guard(tasks_->mutex);
    tasks_->window = window_;
}

MainWindow::~MainWindow() {
    {
        std::lock_guard guard(tasks_->mutex);
        tasks_->window = nullptr;
        tasks_->queue.clear();
    }
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

void MainWindow::show_and_focus() {
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::UpdateWindow(window_);
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
}

void MainWindow::close() {
    // Posted: close() may be called from inside a web view event handler,
    // which must return before the window (the web view's parent) goes.
    if (window_ != nullptr) ::PostMessageW(window_, kCloseNow, 0, 0);
}

void MainWindow::Tasks::post(std::function<void()> task) {
    std::lock_guard guard(mutex);
    if (window == nullptr) return;
    const bool first = queue.empty();
    queue.push_back(std::move(task));
    if (first) ::PostMessageW(window, kRunTasks, 0, 0);
}

MainWindow::Poster MainWindow::poster() const {
    return [tasks = tasks_](std::function<void()> task) { tasks->post(std::move(task)); };
}

void MainWindow::run_tasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard guard(tasks_->mutex);
        tasks.swap(tasks_->queue);
    }
    for (auto& task : tasks) task();
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle(window, message, wparam, lparam);
}

LRESULT MainWindow::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kRunTasks:
            run_tasks();
            return 0;
        case WM_SIZE: {
            RECT client{};
            ::GetClientRect(window, &client);
            if (on_resize_ && wparam != SIZE_MINIMIZED) on_resize_(client);
            return 0;
        }
        case WM_MOVE:
            if (on_move_) on_move_();
            return 0;
        case WM_QUERYENDSESSION: {
            // Refused during a run, with the reason Windows shows the user;
            // nothing is held off otherwise.
            const bool going = run_going_ && run_going_();
            if (going && !blocking_session_end_) {
                blocking_session_end_ =
                    ::ShutdownBlockReasonCreate(
                        window, session_end_reason(::GetUserDefaultUILanguage()).c_str()) != FALSE;
            } else if (!going && blocking_session_end_) {
                ::ShutdownBlockReasonDestroy(window);
                blocking_session_end_ = false;
            }
            return going ? FALSE : TRUE;
        }
        case WM_ENDSESSION:
            // The session ends anyway: the process may go once this returns,
            // so the run is stopped first.
            if (wparam != FALSE && run_going_ && run_going_() && end_run_) end_run_();
            return 0;
        case WM_SETFOCUS:
            // Activated again (Alt+Tab, a click on the caption): Windows gives
            // the focus to the window itself, and the page would get no keys.
            if (on_focus_) on_focus_();
            return 0;
        case WM_DPICHANGED: {
            // The suggested rectangle keeps the logical size on the new monitor.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // While a run is going the page is asked first; it may keep the window.
            if (may_close_ && !may_close_()) return 0;
            ::DestroyWindow(window);
            return 0;
        case kCloseNow:
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY: {
            std::lock_guard guard(tasks_->mutex);
            tasks_->window = nullptr;
            tasks_->queue.clear();
        }
            window_ = nullptr;
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace kelo::windows

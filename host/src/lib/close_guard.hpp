#pragma once
// Closing the main window while an install, update or removal is going: the
// page asks the user first (keep going, or close and let the engine finish
// in the background). The rule lives here once; a backend wires its close
// event (GTK's delete-event, Win32's WM_CLOSE) and the page's receipt.
//
// A window must always close in the end: when no run is going it closes at
// once; when the page cannot be asked (the request cannot be sent, or the
// page has nobody listening), it closes at once; when the page does not
// answer the request within the grace period, it closes then.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kelo {

class PageBridge;
struct EngineState;

// The host event that asks the page whether the window may close.
inline constexpr std::string_view kCloseRequested = "close-requested";

enum class CloseDecision { Close, Wait };
enum class PageReceipt { Taken, NobodyListening };

class CloseGuard : public std::enable_shared_from_this<CloseGuard> {
  public:
    struct Hooks {
        // Whether the engine of a "run" is still working.
        std::function<bool()> run_alive;
        // Sends the page close request number `request`; false when it could not.
        std::function<bool(std::uint64_t request)> ask_page;
        // Closes the window now, without asking.
        std::function<void()> close_window;
        // Runs a task on the UI thread later, from any thread (never inside the call).
        std::function<void(std::function<void()>)> post_to_ui;
    };

    static constexpr std::chrono::milliseconds kGrace{std::chrono::seconds(5)};

    [[nodiscard]] static std::shared_ptr<CloseGuard> create(
        Hooks hooks, std::chrono::milliseconds grace = kGrace);

    // UI thread: the user asked to close the window. Close: let it close now.
    // Wait: keep it; the page was asked, or is still being asked.
    [[nodiscard]] CloseDecision request_close();

    // UI thread: the page's receipt for `request`. NobodyListening closes
    // the window; Taken leaves it to the page (it calls quit_app to close).
    // Receipts for a request that is no longer open change nothing.
    void page_receipt(std::uint64_t request, PageReceipt receipt);

  private:
    CloseGuard(Hooks hooks, std::chrono::milliseconds grace);
    void grace_over(std::uint64_t request);

    Hooks hooks_;
    std::chrono::milliseconds grace_;
    std::uint64_t last_request_ = 0;
    std::optional<std::uint64_t> open_request_;  // sent, and not yet answered
};

// The guard of a main window: a run is going while `engines` has one, and the
// page is asked through `bridge` (whose receipts it takes). What a backend
// wires: its close event to request_close(), and how to close its window.
[[nodiscard]] std::shared_ptr<CloseGuard> guard_window_close(
    std::shared_ptr<EngineState> engines, const std::shared_ptr<PageBridge>& bridge,
    std::function<void()> close_window, std::function<void(std::function<void()>)> post_to_ui,
    std::chrono::milliseconds grace = CloseGuard::kGrace);

}  // namespace kelo

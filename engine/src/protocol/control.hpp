// Control lines read from standard input during a run, and the cancel requests they carry.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace kelo {

class CancelState {
  public:
    void cancel_all();
    void cancel_app(const std::string& app);
    [[nodiscard]] bool is_cancelled(const std::string& app) const;

    // Sleeps for the given time unless the app is cancelled first; true when it was.
    [[nodiscard]] bool wait_for_cancel(const std::string& app, std::chrono::nanoseconds duration);

  private:
    [[nodiscard]] bool cancelled_locked(const std::string& app) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool all_ = false;
    std::set<std::string> apps_;
};

enum class ControlLine { CancelAll, CancelApp, PromptResponse, Malformed };

// Applies one control line. A line that is not a known control object changes nothing.
ControlLine apply_control_line(std::string_view line, CancelState& cancel);

}  // namespace kelo

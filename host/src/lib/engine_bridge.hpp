#pragma once
// The host side of the engine link: starting engine processes, forwarding
// their output to the page, and control lines to the engine of the latest
// "run".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine_output.hpp"
#include "pipe.hpp"
#include "result.hpp"

namespace kelo {

// The host's end of one "run" engine's standard input. Control lines are
// written one at a time, each on a thread of its own, and a caller waits for
// its write only up to a time limit: an engine that does not read its input
// can hold up nothing but its own control lines. A write that ran out of time
// goes on in the background (it may still reach the engine) and ends at the
// latest when the engine exits.
class ControlPipe {
  public:
    explicit ControlPipe(std::unique_ptr<PipeWriter> end);
    ControlPipe(const ControlPipe&) = delete;
    ControlPipe& operator=(const ControlPipe&) = delete;

    // Failure texts: "stdin write failed: " + the system's text, or
    // kControlLineTimedOut with the limit in seconds.
    [[nodiscard]] Status write(std::string line, std::chrono::milliseconds limit);

  private:
    struct Shared {
        std::unique_ptr<PipeWriter> end;
        std::mutex lock;
        std::condition_variable changed;
        bool writing = false;  // a write is in progress
    };
    struct Outcome {  // of one write, guarded by Shared::lock
        bool finished = false;
        std::optional<std::string> failure;
    };
    std::shared_ptr<Shared> shared_;
};

// "stdin write failed: the engine has not read its input for N s"
[[nodiscard]] std::string control_line_timed_out(std::chrono::milliseconds limit);

struct ActiveRun {
    // Closed when the last holder lets go: active_run, or a write still in progress.
    std::shared_ptr<ControlPipe> stdin_end;
    std::uint64_t run_number = 0;
};

// The host's only state shared between commands.
struct EngineState {
    std::mutex lock;                      // guards active_run; never held for a pipe write
    std::optional<ActiveRun> active_run;  // the engine of the latest "run" still in progress
    std::atomic<std::uint64_t> next_run_number{0};
    // How long engine_respond and engine_cancel wait for their line to be written.
    std::chrono::milliseconds control_write_limit{std::chrono::seconds(5)};
};

class ChildProcess;

// Lets another thread end the engine of one engine_run: stop() ends it at once
// while it runs, or as soon as it has started; once its output has ended it
// changes nothing.
class EngineStopper {
  public:
    void stop();
    [[nodiscard]] bool stopped() const;

    // For engine_run: the engine from its start until its output has ended.
    void attach(ChildProcess& child);
    void detach();

  private:
    mutable std::mutex mutex_;
    ChildProcess* child_ = nullptr;
    bool stopped_ = false;
};

// Finds the engine executable (production: beside the host executable).
using EngineLocator = std::function<Result<std::filesystem::path>()>;

// Serialised control lines: compact JSON, members in ascending name order, one LF.
[[nodiscard]] std::string prompt_response_line(std::string_view id, std::string_view answer);
[[nodiscard]] std::string cancel_line(const std::optional<std::string>& app);

// Runs one engine to its end: blocks the calling thread until the engine's
// stdout has closed and the process has exited. Records go to `on_event`, from
// this thread (stdout) and from a detached stderr thread that may outlive
// the call. Failure texts: from the locator, "failed to launch engine: …",
// "engine stdout unavailable", "engine stderr unavailable". A `stopper` can
// end the engine early; the call then returns as for any engine that ended.
[[nodiscard]] Status engine_run(EngineState& state, const EngineLocator& locate,
                                const std::vector<std::string>& args,
                                std::shared_ptr<RecordSink> on_event,
                                EngineStopper* stopper = nullptr);

// Write a control line to the active run's stdin. Never call these on a UI
// thread: a write may wait for a slow pipe, up to state.control_write_limit.
// Failure texts: "no engine process running", "stdin write failed: …".
[[nodiscard]] Status engine_respond(EngineState& state, std::string_view id,
                                    std::string_view answer);
[[nodiscard]] Status engine_cancel(EngineState& state, const std::optional<std::string>& app);
[[nodiscard]] Status write_control_line(EngineState& state, std::string_view line);

}  // namespace kelo

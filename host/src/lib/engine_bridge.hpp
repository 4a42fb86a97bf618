#pragma once
// The host side of the engine link: starting engine processes, forwarding
// their output to the page, and control lines to the engine of the latest
// "run".

#include <atomic>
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

struct ActiveRun {
    std::unique_ptr<PipeWriter> stdin_end;  // destroying it ends the engine's stdin
    std::uint64_t run_number = 0;
};

// The host's only state shared between commands.
struct EngineState {
    std::mutex lock;                      // guards active_run, held for whole control-line writes
    std::optional<ActiveRun> active_run;  // the engine of the latest "run" still in progress
    std::atomic<std::uint64_t> next_run_number{0};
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
// "engine stdout unavailable", "engine stderr unavailable".
[[nodiscard]] Status engine_run(EngineState& state, const EngineLocator& locate,
                                const std::vector<std::string>& args,
                                std::shared_ptr<RecordSink> on_event);

// Write a control line to the active run's stdin. Never call these on a UI
// thread: a write may wait for a slow pipe. Failure texts:
// "no engine process running", "stdin write failed: …".
[[nodiscard]] Status engine_respond(EngineState& state, std::string_view id,
                                    std::string_view answer);
[[nodiscard]] Status engine_cancel(EngineState& state, const std::optional<std::string>& app);
[[nodiscard]] Status write_control_line(EngineState& state, std::string_view line);

}  // namespace kelo

#include "engine_bridge.hpp"

#include <nlohmann/json.hpp>
#include <thread>

#include "process.hpp"

namespace kelo {

std::string prompt_response_line(std::string_view id, std::string_view answer) {
    nlohmann::json line = {{"type", "prompt-response"}, {"id", id}, {"answer", answer}};
    return line.dump() + "\n";
}

std::string cancel_line(const std::optional<std::string>& app) {
    nlohmann::json line = {{"type", "cancel"}};
    if (app) line["app"] = *app;
    return line.dump() + "\n";
}

Status write_control_line(EngineState& state, std::string_view line) {
    std::lock_guard guard(state.lock);
    if (!state.active_run) return Failure{"no engine process running"};
    // The pipe end stays in active_run whatever the outcome.
    if (std::optional<std::string> error = state.active_run->stdin_end->write_all(line)) {
        return Failure{"stdin write failed: " + *error};
    }
    return {};
}

Status engine_respond(EngineState& state, std::string_view id, std::string_view answer) {
    return write_control_line(state, prompt_response_line(id, answer));
}

Status engine_cancel(EngineState& state, const std::optional<std::string>& app) {
    return write_control_line(state, cancel_line(app));
}

Status engine_run(EngineState& state, const EngineLocator& locate,
                  const std::vector<std::string>& args, std::shared_ptr<RecordSink> on_event) {
    Result<std::filesystem::path> engine = locate();
    if (!engine.ok()) return Failure{engine.error()};

    Result<std::unique_ptr<ChildProcess>> spawned =
        spawn_process({engine.value(), args, StdioMode::Pipes, CreationFlags::NoWindow});
    if (!spawned.ok()) return Failure{"failed to launch engine: " + spawned.error()};
    std::unique_ptr<ChildProcess> child = std::move(spawned.value());

    std::unique_ptr<PipeReader> out = child->take_stdout();
    if (!out) return Failure{"engine stdout unavailable"};
    std::unique_ptr<PipeReader> err = child->take_stderr();
    if (!err) return Failure{"engine stderr unavailable"};

    const std::uint64_t run_number = state.next_run_number.fetch_add(1);

    std::unique_ptr<PipeWriter> in = child->take_stdin();
    if (!args.empty() && args.front() == "run") {
        std::lock_guard guard(state.lock);
        // Replacing an older run's pipe end closes it: that engine's stdin ends.
        state.active_run = ActiveRun{std::move(in), run_number};
    } else {
        in.reset();  // other verbs never receive control lines
    }

    // Nobody waits for the stderr reader; it ends when the engine's stderr closes.
    std::thread([err = std::move(err), sink = on_event]() mutable {
        forward_stream(*err, StreamKind::Stderr, *sink);
    }).detach();

    forward_stream(*out, StreamKind::Stdout, *on_event);
    out.reset();  // an early stop closes our end now, so the engine's writes fail

    (void)child->wait();  // exit code and wait failures are not reported

    std::unique_ptr<PipeWriter> released;
    {
        std::lock_guard guard(state.lock);
        if (state.active_run && state.active_run->run_number == run_number) {
            released = std::move(state.active_run->stdin_end);
            state.active_run.reset();
        }
    }
    return {};
}

}  // namespace kelo

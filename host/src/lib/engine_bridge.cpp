#include "engine_bridge.hpp"

#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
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

std::string control_line_timed_out(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(limit).count();
    std::ostringstream text;
    text << "stdin write failed: the engine has not read its input for " << seconds << " s";
    return text.str();
}

ControlPipe::ControlPipe(std::unique_ptr<PipeWriter> end) : shared_(std::make_shared<Shared>()) {
    shared_->end = std::move(end);
}

Status ControlPipe::write(std::string line, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock guard(shared_->lock);
    // One writer per engine: a line never interleaves with another.
    if (!shared_->changed.wait_until(guard, deadline, [&] { return !shared_->writing; })) {
        return Failure{control_line_timed_out(limit)};
    }
    shared_->writing = true;
    auto outcome = std::make_shared<Outcome>();
    try {
        std::thread([shared = shared_, outcome, line = std::move(line)] {
            std::optional<std::string> failure = shared->end->write_all(line);
            std::lock_guard done(shared->lock);
            shared->writing = false;
            outcome->finished = true;
            outcome->failure = std::move(failure);
            shared->changed.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        shared_->writing = false;
        return Failure{std::string("stdin write failed: ") + error.what()};
    }
    if (!shared_->changed.wait_until(guard, deadline, [&] { return outcome->finished; })) {
        return Failure{control_line_timed_out(limit)};
    }
    if (outcome->failure) return Failure{"stdin write failed: " + *outcome->failure};
    return {};
}

Status write_control_line(EngineState& state, std::string_view line) {
    std::shared_ptr<ControlPipe> pipe;
    {
        std::lock_guard guard(state.lock);
        if (!state.active_run) return Failure{"no engine process running"};
        pipe = state.active_run->stdin_end;  // stays in active_run whatever the outcome
    }
    return pipe->write(std::string(line), state.control_write_limit);
}

Status engine_respond(EngineState& state, std::string_view id, std::string_view answer) {
    return write_control_line(state, prompt_response_line(id, answer));
}

Status engine_cancel(EngineState& state, const std::optional<std::string>& app) {
    return write_control_line(state, cancel_line(app));
}

void EngineStopper::stop() {
    std::lock_guard guard(mutex_);
    stopped_ = true;
    if (child_ != nullptr) child_->terminate();
}

bool EngineStopper::stopped() const {
    std::lock_guard guard(mutex_);
    return stopped_;
}

void EngineStopper::attach(ChildProcess& child) {
    std::lock_guard guard(mutex_);
    child_ = &child;
    if (stopped_) child.terminate();
}

void EngineStopper::detach() {
    std::lock_guard guard(mutex_);
    child_ = nullptr;
}

Status engine_run(EngineState& state, const EngineLocator& locate,
                  const std::vector<std::string>& args, std::shared_ptr<RecordSink> on_event,
                  EngineStopper* stopper) {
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
        state.active_run = ActiveRun{std::make_shared<ControlPipe>(std::move(in)), run_number};
    } else {
        in.reset();  // other verbs never receive control lines
    }

    // Nobody waits for the stderr reader; it ends when the engine's stderr closes.
    std::thread([err = std::move(err), sink = on_event]() mutable {
        forward_stream(*err, StreamKind::Stderr, *sink);
    }).detach();

    if (stopper != nullptr) stopper->attach(*child);
    forward_stream(*out, StreamKind::Stdout, *on_event);
    // Before the wait: a stop never reaches a child that has been waited for.
    if (stopper != nullptr) stopper->detach();
    out.reset();  // an early stop closes our end now, so the engine's writes fail

    (void)child->wait();  // exit code and wait failures are not reported

    std::shared_ptr<ControlPipe> released;  // closed outside the lock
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

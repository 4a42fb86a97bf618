// KeloOfficeInstaller: the stand-in installer engine. Started by the installer window once per
// operation (records on standard output, control lines on standard input), or once in
// silent mode with the installer's own command line.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "disk/live_run.hpp"
#include "disk/log.hpp"
#include "disk/transaction.hpp"
#include "platform/platform.hpp"
#include "protocol/cli.hpp"
#include "verbs/verbs.hpp"

namespace {

using namespace kelo;

int usage_error(const UsageError& error) {
    std::fprintf(stderr, "KeloOfficeInstaller: %s\n\n%s", error.message.c_str(),
                 usage_text().c_str());
    log::error("bad usage: " + error.message);
    if (error.mode == Mode::Protocol) {
        // The window waits for "done" whatever happens.
        Emitter(Emitter::Output::Stdout)
            .emit(error.action
                      ? run_done_record(action_text(*error.action), 2, {}, nullptr, error.message)
                      : done_record(2, error.message));
    }
    return 2;
}

int run_verb(const Command& command, EngineContext& context) {
    // Another window's "hello" shows the run while it goes, its queued apps too.
    auto live =
        std::make_unique<LiveRun>(context.data, action_text(command.run.action), command.run.apps);
    Emitter emitter(
        command.mode == Mode::Silent ? Emitter::Output::Discard : Emitter::Output::Stdout,
        // Besides this thread only the control reader emits, and it has ended before the
        // record goes (below).
        [&live](const Json& r) {
            if (live) live->observe(r);
        });
    CancelState cancel;
    WaitingApps waiting(command.run.apps);
    std::unique_ptr<platform::LineReader> control;
    if (command.mode == Mode::Protocol) {
        // Control lines arrive while the apps are being worked; end of input means no more.
        control = std::make_unique<platform::LineReader>(
            [&cancel, &waiting, &emitter, &apps = command.run.apps](const std::string& line) {
                if (line.find_first_not_of(" \t\r") == std::string::npos) return;
                if (apply_control_line(line, cancel) == ControlLine::Malformed) return;
                // Every app cancelled one by one is the whole run cancelled: what the run
                // still waits for (the release's metadata) stops as well.
                if (!apps.empty() &&
                    std::all_of(apps.begin(), apps.end(),
                                [&](const std::string& app) { return cancel.is_cancelled(app); }))
                    cancel.cancel_all();
                waiting.end_cancelled(cancel, emitter);
            });
    }
    if (command.run.action != Action::Uninstall) {
        // The release's metadata is read once, before the first app: that app is checking.
        if (!command.run.apps.empty())
            emitter.emit(progress_record(command.run.apps.front(), 0, Progress::Indeterminate,
                                         DetailCode::Checking));
        load_release_into(context, cancel);
    }
    const auto results = run_apps(command.run, context, emitter, cancel, waiting);
    // The reader has finished every line it took before "done" goes out.
    control.reset();
    // Gone before "done": a window that reads "hello" after it sees the run ended.
    live.reset();
    const int exit_code = run_exit_code(results);
    emitter.emit(
        run_done_record(action_text(command.run.action), exit_code, results,
                        command.run.action != Action::Uninstall ? context.retired : Json(nullptr)));
    for (const auto& r : results) {
        if (command.mode != Mode::Silent || !is_failure(r.status)) continue;
        if (r.status == Status::Cancelled)
            std::fprintf(stderr, "%s: cancelled\n", r.app.c_str());
        else
            std::fprintf(stderr, "%s: failed (%s)\n", r.app.c_str(),
                         r.errorCode ? std::string(text(*r.errorCode)).c_str()
                                     : (context.retired.is_null() ? "" : "installer retired"));
    }
    return exit_code;
}

int dispatch(const Command& command) {
    if (command.verb == Verb::Help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    auto context = context_from_environment(command.source);
    // Whatever a stopped engine left half done is finished or taken back first.
    recover_unfinished(context.data);
    Emitter emitter(Emitter::Output::Stdout);
    switch (command.verb) {
        case Verb::Hello:
        case Verb::CheckUpdates: {
            CancelState never;
            load_release_into(context, never);
            return command.verb == Verb::Hello ? hello(context, emitter)
                                               : check_updates(context, command.run.apps, emitter);
        }
        case Verb::DiskFree:
            return disk_free(command.path, emitter);
        case Verb::ExportLogs:
            return export_logs(context, emitter);
        case Verb::Run:
            return run_verb(command, context);
        case Verb::Help:
            break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_broken_pipe();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parse_command_line(arguments);
    const bool silent = std::holds_alternative<Command>(parsed)
                            ? std::get<Command>(parsed).mode == Mode::Silent
                            : std::get<UsageError>(parsed).mode == Mode::Silent;
    // Private from its first moment: another user must not plant a root or a journal in it.
    const auto data = data_folder_from_environment();
    std::ignore = platform::make_private_folder(data.root);
    // In silent mode the terminal stays quiet: details go to the log only.
    log::open(data.log_file(), silent ? log::Echo::None : log::Echo::Stderr);
    std::string line = "started:";
    for (const auto& a : arguments) line += " " + a;
    log::info(line);
    try {
        if (const auto* error = std::get_if<UsageError>(&parsed)) return usage_error(*error);
        return dispatch(std::get<Command>(parsed));
    } catch (const std::exception& e) {
        // Nothing should get here; if it does, the window still learns the run has ended.
        log::error(std::string("unexpected failure: ") + e.what());
        if (!silent) Emitter(Emitter::Output::Stdout).emit(done_record(1, e.what()));
        return 1;
    }
}

#include "startup.hpp"

#include <array>
#include <iostream>
#include <system_error>

#include "admin_cli.hpp"
#include "platform.hpp"
#include "process.hpp"

namespace kelo {

bool is_silent_switch(std::string_view argument) {
    static constexpr std::array<std::string_view, 5> kSwitches = {"/S", "/s", "/silent", "/Silent",
                                                                  "--silent"};
    for (std::string_view candidate : kSwitches) {
        if (argument == candidate) return true;
    }
    return false;
}

Mode choose_mode(std::span<const std::string> arguments) {
    for (const std::string& argument : arguments) {
        if (is_silent_switch(argument)) return Mode::Silent;
    }
    return Mode::Interactive;
}

Result<std::filesystem::path> engine_path_beside(const std::filesystem::path& exe) {
    if (!exe.has_parent_path()) return Failure{"executable has no parent directory"};
    std::filesystem::path engine = exe.parent_path() / platform::engine_file_name();
    std::error_code ignored;
    // Anything at that path counts (file or folder); starting it decides the
    // rest. A link counts by what it points to: a dangling one is nothing.
    if (!std::filesystem::exists(std::filesystem::status(engine, ignored))) {
        return Failure{"engine binary not found at " + engine.string()};
    }
    return engine;
}

Result<std::filesystem::path> resolve_engine_path() {
    Result<std::filesystem::path> exe = platform::current_executable_path();
    if (!exe.ok()) return Failure{"current_exe failed: " + exe.error()};
    return engine_path_beside(exe.value());
}

int run_engine_cli(const std::vector<std::string>& arguments, std::ostream& err) {
    Result<std::filesystem::path> engine = resolve_engine_path();
    if (!engine.ok()) {
        err << "installer engine not found next to the installer executable\n";
        err.flush();
        return 3;
    }
    Result<std::unique_ptr<ChildProcess>> child =
        spawn_process({engine.value(), arguments, StdioMode::Inherit, CreationFlags::None});
    if (!child.ok()) {
        err << "failed to launch engine-cli: " << child.error() << "\n";
        err.flush();
        return 2;
    }
    Result<int> status = child.value()->wait();
    if (!status.ok()) {
        // The engine started but could not be waited for: its outcome is unknown.
        err << "failed to launch engine-cli: " << status.error() << "\n";
        err.flush();
        return 2;
    }
    return status.value();
}

int host_main(const std::vector<std::string>& arguments,
              const std::function<int()>& run_interactive) {
    platform::prepare_process();
    const std::vector<std::string> passed(arguments.begin() + (arguments.empty() ? 0 : 1),
                                          arguments.end());
    const std::string program = program_name(arguments);
    // In either mode, and without a window: an administrator asks what the program takes.
    switch (info_request(passed)) {
        case InfoRequest::Help:
            std::cout << usage_text(program) << std::flush;
            return 0;
        case InfoRequest::Version:
            std::cout << version_text() << std::flush;
            return 0;
        case InfoRequest::None:
            break;
    }
    if (choose_mode(arguments) == Mode::Silent) {
        if (const auto error = silent_usage_error(passed)) {
            std::cerr << program << ": " << *error << "\n\n" << usage_text(program) << std::flush;
            return 2;
        }
        return run_engine_cli(passed, std::cerr);
    }
    return run_interactive();
}

}  // namespace kelo

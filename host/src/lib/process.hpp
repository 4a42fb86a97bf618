#pragma once
// Starting child processes. One backend per platform implements spawn_process.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pipe.hpp"
#include "result.hpp"

namespace kelo {

enum class StdioMode {
    Inherit,  // the child shares the host's standard input, output and error
    Pipes,    // each of the three streams gets a new pipe; the host keeps the other ends
};

enum class CreationFlags {
    None,
    NoWindow,  // a console program opens no console window (meaningful on Windows)
};

struct SpawnRequest {
    std::filesystem::path program;  // full path; no search
    std::vector<std::string> args;  // UTF-8, each arrives as one argument, unchanged
    StdioMode stdio = StdioMode::Inherit;
    CreationFlags flags = CreationFlags::None;
};

class ChildProcess {
  public:
    virtual ~ChildProcess() = default;

    // Host pipe ends (StdioMode::Pipes only); each can be taken once, later
    // calls return null.
    [[nodiscard]] virtual std::unique_ptr<PipeWriter> take_stdin() = 0;
    [[nodiscard]] virtual std::unique_ptr<PipeReader> take_stdout() = 0;
    [[nodiscard]] virtual std::unique_ptr<PipeReader> take_stderr() = 0;

    // Waits without a time limit; the exit code, or the system's error text.
    // A child ended by a signal reports 128 + the signal number, as shells do.
    [[nodiscard]] virtual Result<int> wait() = 0;

    // Ends the child at once (SIGKILL, TerminateProcess). Call it before wait()
    // and never beside it: once waited for, the child's id may be another's.
    virtual void terminate() = 0;

    // Lets the child run on unobserved: the host keeps no handle, and the
    // child is still reaped when it ends. Destroying an unwaited child does
    // the same.
    virtual void release() = 0;
};

// Starts the program; on failure the system's error text.
[[nodiscard]] Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnRequest& request);

}  // namespace kelo

// POSIX backend of spawn_process: posix_spawn with close-on-exec pipes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

#include "../lib/process.hpp"
#include "fd.hpp"

extern char** environ;

namespace kelo {

namespace {

class FdReader final : public PipeReader {
  public:
    explicit FdReader(UniqueFd fd) : fd_(std::move(fd)) {}
    ReadResult read(std::span<char> buffer) override {
        for (;;) {
            ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
            if (n >= 0) return {static_cast<std::size_t>(n), std::nullopt};
            if (errno != EINTR) return {0, system_error_text(errno)};
        }
    }

  private:
    UniqueFd fd_;
};

class FdWriter final : public PipeWriter {
  public:
    explicit FdWriter(UniqueFd fd) : fd_(std::move(fd)) {}
    std::optional<std::string> write_all(std::span<const char> bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return system_error_text(errno);
            }
            if (n == 0) return "failed to write whole buffer";
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

  private:
    UniqueFd fd_;
};

Result<int> wait_for(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0) break;
        if (errno != EINTR) return Failure{system_error_text(errno)};
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

class PosixChild final : public ChildProcess {
  public:
    PosixChild(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err)
        : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}
    ~PosixChild() override { release(); }

    std::unique_ptr<PipeWriter> take_stdin() override {
        return in_ ? std::make_unique<FdWriter>(std::move(in_)) : nullptr;
    }
    std::unique_ptr<PipeReader> take_stdout() override {
        return out_ ? std::make_unique<FdReader>(std::move(out_)) : nullptr;
    }
    std::unique_ptr<PipeReader> take_stderr() override {
        return err_ ? std::make_unique<FdReader>(std::move(err_)) : nullptr;
    }

    Result<int> wait() override {
        if (pid_ <= 0) return Failure{"process already released"};
        Result<int> result = wait_for(pid_);
        pid_ = -1;
        return result;
    }

    void terminate() override {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }

    void release() override {
        if (pid_ <= 0) return;
        pid_t pid = pid_;
        pid_ = -1;
        // Reap it when it ends so that no zombie stays behind.
        try {
            std::thread([pid] { (void)wait_for(pid); }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the child stays a zombie until the host exits.
        }
    }

  private:
    pid_t pid_;
    UniqueFd in_, out_, err_;
};

struct Pipe {
    UniqueFd read_end, write_end;
};

std::optional<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// RAII for the spawn attribute objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnRequest& request) {
    // An argument vector cannot carry a NUL byte: refuse instead of passing
    // a silently shortened argument.
    for (const std::string& arg : request.args) {
        if (arg.find('\0') != std::string::npos) return Failure{"argument contains a NUL byte"};
    }
    SpawnSetup setup;
    std::optional<Pipe> in, out, err;
    if (request.stdio == StdioMode::Pipes) {
        in = make_pipe();
        out = make_pipe();
        err = make_pipe();
        if (!in || !out || !err) return Failure{system_error_text(errno)};
        // dup2 onto 0, 1, 2 clears close-on-exec for the child's copies only.
        posix_spawn_file_actions_adddup2(&setup.actions, in->read_end.get(), 0);
        posix_spawn_file_actions_adddup2(&setup.actions, out->write_end.get(), 1);
        posix_spawn_file_actions_adddup2(&setup.actions, err->write_end.get(), 2);
    }
    // The child gets its three standard streams and nothing else of the host's.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // The host ignores SIGPIPE; the child starts with default dispositions and
    // an empty signal mask, as if started from a shell.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const std::string program = request.program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                              environ);
    if (error != 0) return Failure{system_error_text(error)};

    if (request.stdio == StdioMode::Pipes) {
        return std::unique_ptr<ChildProcess>(std::make_unique<PosixChild>(
            pid, std::move(in->write_end), std::move(out->read_end), std::move(err->read_end)));
    }
    return std::unique_ptr<ChildProcess>(
        std::make_unique<PosixChild>(pid, UniqueFd(), UniqueFd(), UniqueFd()));
}

}  // namespace kelo

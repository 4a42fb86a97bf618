// Windows backend of spawn_process: CreateProcessW with anonymous pipes. Only
// the child's own pipe ends (or, when it shares the host's streams, copies of
// the host's standard handles) are inherited, named one by one in
// PROC_THREAD_ATTRIBUTE_HANDLE_LIST: an engine started at the same moment on
// another thread can never pick up this child's pipe ends and keep them open.

#include "process_windows.hpp"

#include <windows.h>

#include <array>
#include <memory>
#include <vector>

#include "win_util.hpp"

namespace kelo {

namespace {

using win::error_text;
using win::UniqueHandle;

DWORD clamp_size(std::size_t size) { return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size); }

class HandleReader final : public PipeReader {
  public:
    explicit HandleReader(UniqueHandle handle) : handle_(std::move(handle)) {}
    ReadResult read(std::span<char> buffer) override {
        for (;;) {
            DWORD got = 0;
            if (::ReadFile(handle_.get(), buffer.data(), clamp_size(buffer.size()), &got,
                           nullptr)) {
                // A writer's zero-byte write completes a read with nothing; the
                // end of a pipe is ERROR_BROKEN_PIPE, so read on.
                if (got == 0) continue;
                return {got, std::nullopt};
            }
            DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE) return {0, std::nullopt};  // every writer has gone
            return {0, error_text(error)};
        }
    }

  private:
    UniqueHandle handle_;
};

class HandleWriter final : public PipeWriter {
  public:
    explicit HandleWriter(UniqueHandle handle) : handle_(std::move(handle)) {}
    std::optional<std::string> write_all(std::span<const char> bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!::WriteFile(handle_.get(), bytes.data(), clamp_size(bytes.size()), &written,
                             nullptr)) {
                return error_text(::GetLastError());
            }
            if (written == 0) return "failed to write whole buffer";
            bytes = bytes.subspan(written);
        }
        return std::nullopt;
    }

  private:
    UniqueHandle handle_;
};

class WindowsChild final : public ChildProcess {
  public:
    WindowsChild(UniqueHandle process, UniqueHandle in, UniqueHandle out, UniqueHandle err)
        : process_(std::move(process)),
          in_(std::move(in)),
          out_(std::move(out)),
          err_(std::move(err)) {}

    std::unique_ptr<PipeWriter> take_stdin() override {
        return in_ ? std::make_unique<HandleWriter>(std::move(in_)) : nullptr;
    }
    std::unique_ptr<PipeReader> take_stdout() override {
        return out_ ? std::make_unique<HandleReader>(std::move(out_)) : nullptr;
    }
    std::unique_ptr<PipeReader> take_stderr() override {
        return err_ ? std::make_unique<HandleReader>(std::move(err_)) : nullptr;
    }

    Result<int> wait() override {
        if (!process_) return Failure{"process already released"};
        if (::WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) {
            return Failure{error_text(::GetLastError())};
        }
        DWORD code = 0;
        if (!::GetExitCodeProcess(process_.get(), &code)) {
            return Failure{error_text(::GetLastError())};
        }
        process_.reset();
        // The 32-bit code as the host's own exit status would carry it on.
        return static_cast<int>(code);
    }

    void terminate() override {
        if (process_) ::TerminateProcess(process_.get(), 1);
    }

    // Windows keeps nothing of an ended child once its handle is closed.
    void release() override { process_.reset(); }

  private:
    UniqueHandle process_;
    UniqueHandle in_, out_, err_;
};

// One stream of the child: the end it gets and, with pipes, the end the host keeps.
struct Stream {
    UniqueHandle child_end, host_end;
};

enum class Direction { ToChild, FromChild };

// Both ends start non-inheritable; the child's end becomes inheritable only
// for the CreateProcessW call that names it.
Result<Stream> make_pipe(Direction direction) {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
        return Failure{error_text(::GetLastError())};
    }
    UniqueHandle reader(read_end), writer(write_end);
    Stream stream = direction == Direction::ToChild ? Stream{std::move(reader), std::move(writer)}
                                                    : Stream{std::move(writer), std::move(reader)};
    if (!::SetHandleInformation(stream.child_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return Failure{error_text(::GetLastError())};
    }
    return stream;
}

// An inheritable copy of one of the host's standard handles; empty when the
// host has none (a GUI program started without redirection).
Stream copy_of_host_handle(DWORD which) {
    HANDLE own = ::GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return {UniqueHandle(copy), UniqueHandle()};
}

class HandleListAttribute {
  public:
    // False with GetLastError set when the list cannot be built.
    bool build(std::vector<HANDLE>& handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
        list_ = list;
        return ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           handles.data(), handles.size() * sizeof(HANDLE), nullptr,
                                           nullptr);
    }
    ~HandleListAttribute() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

namespace win {

DWORD creation_flags(CreationFlags flags, HandleList list) {
    DWORD result = flags == CreationFlags::NoWindow ? CREATE_NO_WINDOW : 0;
    // Only tells CreateProcessW that the handle list is there.
    if (list == HandleList::Present) result |= EXTENDED_STARTUPINFO_PRESENT;
    return result;
}

Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnRequest& request, Quoting quoting) {
    // A NUL cannot travel on a command line: the argument would arrive cut short.
    std::vector<std::wstring> arguments;
    for (const std::string& argument : request.args) {
        if (argument.find('\0') != std::string::npos) {
            return Failure{error_text(ERROR_INVALID_PARAMETER)};
        }
        std::optional<std::wstring> wide = win::to_wide(argument);
        if (!wide) return Failure{error_text(ERROR_NO_UNICODE_TRANSLATION)};
        arguments.push_back(std::move(*wide));
    }
    const std::wstring program = request.program.wstring();
    std::optional<std::wstring> command_line = win::build_command_line(program, arguments, quoting);
    if (!command_line) return Failure{error_text(ERROR_INVALID_NAME)};

    std::array<Stream, 3> streams;  // stdin, stdout, stderr
    if (request.stdio == StdioMode::Pipes) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            Result<Stream> pipe = make_pipe(i == 0 ? Direction::ToChild : Direction::FromChild);
            if (!pipe.ok()) return Failure{pipe.error()};
            streams[i] = std::move(pipe.value());
        }
    } else {
        streams = {copy_of_host_handle(STD_INPUT_HANDLE), copy_of_host_handle(STD_OUTPUT_HANDLE),
                   copy_of_host_handle(STD_ERROR_HANDLE)};
    }

    std::vector<HANDLE> inherited;
    for (const Stream& stream : streams) {
        if (stream.child_end) inherited.push_back(stream.child_end.get());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    HandleListAttribute attribute;
    BOOL inherit = FALSE;
    if (!inherited.empty()) {
        if (!attribute.build(inherited)) return Failure{error_text(::GetLastError())};
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = streams[0].child_end.get();
        startup.StartupInfo.hStdOutput = streams[1].child_end.get();
        startup.StartupInfo.hStdError = streams[2].child_end.get();
        startup.lpAttributeList = attribute.get();
        inherit = TRUE;
    }
    const DWORD flags =
        creation_flags(request.flags, inherited.empty() ? HandleList::Absent : HandleList::Present);

    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command_line->data(), nullptr, nullptr, inherit, flags,
                          nullptr, nullptr, &startup.StartupInfo, &info)) {
        return Failure{error_text(::GetLastError(), request.program.string())};
    }
    ::CloseHandle(info.hThread);
    // The child's ends close here as `streams` goes: the child holds its own copies.
    return std::unique_ptr<ChildProcess>(std::make_unique<WindowsChild>(
        UniqueHandle(info.hProcess), std::move(streams[0].host_end), std::move(streams[1].host_end),
        std::move(streams[2].host_end)));
}

}  // namespace win

Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnRequest& request) {
    return win::spawn_process(request, win::Quoting::WhereNeeded);
}

}  // namespace kelo

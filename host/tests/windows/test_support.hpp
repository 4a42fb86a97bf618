#pragma once
// Helpers of the Windows tests: the folder they run from (the fixtures and
// KeloOffice.exe sit beside them), scratch folders, environment variables and
// running a program to its end with its output collected.

#include <windows.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform.hpp"
#include "process.hpp"

namespace kelo::testing {

namespace fs = std::filesystem;

inline fs::path test_bin_dir() { return platform::current_executable_path().value().parent_path(); }

// An empty folder of its own under the temporary folder.
inline fs::path scratch_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() /
                   ("kelo-win-test-" + name + "-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline void set_env(const std::wstring& name, const std::wstring& value) {
    ::SetEnvironmentVariableW(name.c_str(), value.c_str());
}
inline void unset_env(const std::wstring& name) {
    ::SetEnvironmentVariableW(name.c_str(), nullptr);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string read_all(PipeReader& reader) {
    std::string text;
    std::array<char, 4096> buffer;
    for (;;) {
        ReadResult got = reader.read(buffer);
        if (got.error || got.bytes == 0) return text;
        text.append(buffer.data(), got.bytes);
    }
}

// Everything until the end of a pipe the test holds the read end of.
inline std::string read_all(HANDLE read_end) {
    std::string text;
    std::array<char, 4096> buffer;
    DWORD got = 0;
    while (::ReadFile(read_end, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        text.append(buffer.data(), got);
    }
    return text;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs a program with pipes to its end: exit status, stdout and stderr.
inline Outcome run_program(const fs::path& program, const std::vector<std::string>& args) {
    Result<std::unique_ptr<ChildProcess>> child =
        spawn_process({program, args, StdioMode::Pipes, CreationFlags::None});
    if (!child.ok()) return {-1, "", "spawn failed: " + child.error()};
    child.value()->take_stdin().reset();
    std::unique_ptr<PipeReader> err = child.value()->take_stderr();
    std::string err_text;
    std::thread err_reader([&] { err_text = read_all(*err); });
    std::string out_text = read_all(*child.value()->take_stdout());
    err_reader.join();
    Result<int> status = child.value()->wait();
    return {status.ok() ? status.value() : -1, out_text, err_text};
}

}  // namespace kelo::testing

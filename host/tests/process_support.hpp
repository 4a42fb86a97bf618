#pragma once
// Helpers of the tests on both platforms: everything a pipe says until its
// end, a file's bytes, and a program run to its end with its output collected.

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"

namespace kelo::testing {

inline std::string read_all(PipeReader& reader) {
    std::string text;
    std::array<char, 4096> buffer;
    for (;;) {
        ReadResult got = reader.read(buffer);
        if (got.error || got.bytes == 0) return text;
        text.append(buffer.data(), got.bytes);
    }
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs a program with pipes to its end, its stdin ended at once: exit status,
// stdout and stderr.
inline Outcome run_program(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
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

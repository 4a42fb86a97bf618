#pragma once
// What the tests shared by the Linux and Windows builds need to know of the
// platform they run on; one file a platform (posix/, windows/) says it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::testing {

// An empty folder of its own under the temporary folder.
[[nodiscard]] std::filesystem::path scratch_dir(const std::string& name);

// A program's file name: `stem` as it is, or with ".exe" on Windows.
[[nodiscard]] std::string program_file_name(std::string_view stem);

// Puts a file at `path` that is there but cannot be started as a program.
void make_unstartable(const std::filesystem::path& path);
// The system's text for trying to start that file.
[[nodiscard]] std::string unstartable_text(const std::filesystem::path& path);

// The process backend's text for an argument that holds a NUL byte.
[[nodiscard]] std::string nul_argument_text();

// The system's text for a write to a pipe whose reading end has gone.
[[nodiscard]] std::string broken_pipe_text();
// Every text a writer may get when the reading end goes: also, on Windows,
// the one for a write that was already waiting for room in a full pipe.
[[nodiscard]] std::vector<std::string> reader_gone_texts();

}  // namespace kelo::testing

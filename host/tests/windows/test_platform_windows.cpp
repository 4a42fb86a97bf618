// The shared tests' platform facts on Windows (the texts are Wine's where the
// system words them).

#include <windows.h>

#include <fstream>

#include "../test_platform.hpp"
#include "win_util.hpp"

namespace kelo::testing {

namespace fs = std::filesystem;

fs::path scratch_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() /
                   ("kelo-win-test-" + name + "-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string program_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

// A file that is no executable image.
void make_unstartable(const fs::path& path) { std::ofstream(path) << "not a program\n"; }

// Wine's text for ERROR_BAD_EXE_FORMAT, with the program's path where it has a place for one.
std::string unstartable_text(const fs::path& path) {
    return "Bad EXE format for " + path.string() + ".";
}

// A NUL cannot travel on a command line.
std::string nul_argument_text() { return win::error_text(ERROR_INVALID_PARAMETER); }

// Windows reports a write to a pipe without a reader as ERROR_NO_DATA.
std::string broken_pipe_text() { return win::error_text(ERROR_NO_DATA); }

// A write that was waiting in a full pipe when the reader went ends with
// ERROR_BROKEN_PIPE instead; which one a writer sees depends on timing.
std::vector<std::string> reader_gone_texts() {
    return {broken_pipe_text(), win::error_text(ERROR_BROKEN_PIPE)};
}

}  // namespace kelo::testing

// The shared tests' platform facts on Linux.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../test_platform.hpp"

namespace kelo::testing {

namespace fs = std::filesystem;

fs::path scratch_dir(const std::string& name) {
    fs::path dir =
        fs::temp_directory_path() / ("kelo-host-test-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string program_file_name(std::string_view stem) { return std::string(stem); }

// A file without the execute permission.
void make_unstartable(const fs::path& path) {
    std::ofstream(path) << "not a program\n";
    ::chmod(path.c_str(), 0644);
}

std::string unstartable_text(const fs::path&) { return "Permission denied"; }

std::string nul_argument_text() { return "argument contains a NUL byte"; }

std::string broken_pipe_text() { return "Broken pipe"; }

std::vector<std::string> reader_gone_texts() { return {broken_pipe_text()}; }

}  // namespace kelo::testing

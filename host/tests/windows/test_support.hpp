#pragma once
// Helpers of the Windows tests: the folder they run from (the fixtures and
// KeloOffice.exe sit beside them), environment variables and the end of a
// pipe the test holds; with those of both platforms.

#include <windows.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform.hpp"
#include "process_support.hpp"
#include "test_platform.hpp"

namespace kelo::testing {

namespace fs = std::filesystem;

inline fs::path test_bin_dir() { return platform::current_executable_path().value().parent_path(); }

inline void set_env(const std::wstring& name, const std::wstring& value) {
    ::SetEnvironmentVariableW(name.c_str(), value.c_str());
}
inline void unset_env(const std::wstring& name) {
    ::SetEnvironmentVariableW(name.c_str(), nullptr);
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

}  // namespace kelo::testing

#pragma once
// Helpers of the Windows tests: the folder they run from (the fixtures and
// KeloOffice.exe sit beside them), environment variables and the end of a
// pipe the test holds; with those of both platforms.

#include <windows.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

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

inline std::wstring text_of(HWND window) {
    wchar_t buffer[1024] = {};
    ::GetWindowTextW(window, buffer, 1024);
    return buffer;
}

inline std::wstring class_of(HWND window) {
    wchar_t buffer[256] = {};
    ::GetClassNameW(window, buffer, 256);
    return buffer;
}

// The first visible top-level window of `process` with this class, waited
// for (bounded, so that a broken program fails the test instead of hanging it).
inline HWND find_window(DWORD process, const std::wstring& class_name, DWORD timeout_ms = 30000) {
    struct Search {
        DWORD process;
        const std::wstring& class_name;
        HWND found;
    } search{process, class_name, nullptr};
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    for (;;) {
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner == s->process && ::IsWindowVisible(window) &&
                    class_of(window) == s->class_name) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || ::GetTickCount64() >= end) return search.found;
        ::Sleep(20);
    }
}

// Every text of a dialog's static controls, joined.
inline std::wstring dialog_text(HWND dialog) {
    std::wstring text;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            if (class_of(child) == L"Static")
                *reinterpret_cast<std::wstring*>(data) += text_of(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

// Waits for a message box of `process`, and dismisses it: its title and text,
// or empty ones when none came.
struct MessageBoxSeen {
    std::wstring title, text;
    HWND owner = nullptr;
};
inline MessageBoxSeen dismiss_message_box(DWORD process) {
    HWND box = find_window(process, L"#32770");
    if (box == nullptr) return {};
    MessageBoxSeen seen{text_of(box), dialog_text(box), ::GetWindow(box, GW_OWNER)};
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    return seen;
}

}  // namespace kelo::testing

#pragma once
// Small Win32 helpers of the Windows backend: an owned HANDLE, UTF-8 <-> UTF-16
// and the system's error texts.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelo::win {

class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (*this) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

// The system's message for a Win32 error code, without the trailing line
// break; "error N" when the system has none.
[[nodiscard]] std::string error_text(DWORD code);

// The same, with the "%1" that some messages hold ("%1 is not a valid Win32
// application.") filled in with `insert`, such as the program's path.
[[nodiscard]] std::string error_text(DWORD code, std::string_view insert);

// Strict conversions: invalid UTF-8 gives nullopt instead of a changed text.
[[nodiscard]] std::optional<std::wstring> to_wide(std::string_view utf8);

// Unpaired surrogates (possible in Windows strings) become U+FFFD.
[[nodiscard]] std::string to_utf8(std::wstring_view wide);

}  // namespace kelo::win

// The few operating-system services the engine needs beyond the C++ library.
// One backend file per platform implements them; the rest of the engine stays neutral.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace kelo::platform {

// An advisory lock on a lock file, held for the life of the object. Several engine
// processes share one data folder, so every read-modify-write of shared files runs under one.
class FileLock {
  public:
    enum class Mode { Shared, Exclusive };

    // Creates the lock file when missing and blocks until the lock is granted.
    // Throws std::system_error when the file cannot be opened or locked.
    [[nodiscard]] static FileLock acquire(const std::filesystem::path& file, Mode mode);
    // Like acquire, but nothing instead of waiting when another process holds the lock.
    [[nodiscard]] static std::optional<FileLock> try_acquire(const std::filesystem::path& file,
                                                             Mode mode);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Reads standard input line by line on a thread of its own and hands every line to a
// callback, until end of input or until the reader is stopped.
class LineReader {
  public:
    using OnLine = std::function<void(const std::string&)>;

    explicit LineReader(OnLine on_line);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    // Stops the thread even when input is still open, and waits for it.
    ~LineReader();

  private:
    void loop();

    OnLine on_line_;
    int stop_read_ = -1;
    int stop_write_ = -1;
    std::thread thread_;
};

// Full path of the running executable; empty when the system cannot say.
[[nodiscard]] std::filesystem::path executable_path();

// The user's home folder; empty when unknown.
[[nodiscard]] std::filesystem::path home_folder();

[[nodiscard]] int process_id();

// A reader that goes away must not kill the engine half-way through an install:
// writes to a closed pipe then fail with an error instead of a signal.
void ignore_broken_pipe();

// Flushes a file's data to the disk. Returns false with errno set on failure.
[[nodiscard]] bool sync_file(std::FILE* file);

// Whether a file can be created in the folder: creates one that has no name (or, where the
// file system cannot do that, a hidden probe that is removed again) and closes it, so a
// stop at any moment leaves nothing behind. Returns the error of the attempt.
[[nodiscard]] std::error_code probe_writable(const std::filesystem::path& folder);

// Whether a file could be created in the folder, asked of the system without making one
// (permissions and a read-only file system): for a folder that is none of the engine's.
[[nodiscard]] std::error_code check_writable_without_writing(const std::filesystem::path& folder);

// Makes the folder (and its parents) when missing and leaves it to its owner alone (0700),
// whatever the umask; an existing one of this user's is narrowed to that too. Best effort:
// the error of the attempt.
std::error_code make_private_folder(const std::filesystem::path& folder);

// Flushes a folder's entries (a rename inside it) to the disk; best effort.
void sync_folder(const std::filesystem::path& folder);

// The calendar parts of a time in UTC, and in the computer's own time zone.
[[nodiscard]] std::tm utc_parts(std::time_t when);
[[nodiscard]] std::tm local_parts(std::time_t when);
// Seconds since 1970 of a time given in UTC parts; fields out of range roll over.
[[nodiscard]] std::time_t utc_seconds(std::tm parts);

// Whether a failure of the system (an errno value) means the disk or the user's quota is full.
[[nodiscard]] bool is_out_of_space(int error);

// Whether `host` is a numeric address of this computer: 127.0.0.0/8 or ::1.
[[nodiscard]] bool is_loopback_address(const std::string& host);

}  // namespace kelo::platform

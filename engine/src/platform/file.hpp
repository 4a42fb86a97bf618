// Files as the engine opens them: in binary, never inherited by a program it starts, each
// handle closed by its one owner. The open calls and the file facts differ per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kelo {

// The one closer of the engine's C streams.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace kelo

namespace kelo::platform {

enum class OpenMode {
    Read,           // an existing file
    Append,         // made when missing
    Replace,        // made when missing, else emptied
    CreateNew,      // fails with EEXIST when the name is taken
    CreatePrivate,  // as CreateNew, and only its owner may read it (a signing key)
};

// Nothing, with errno set, when the file cannot be opened.
[[nodiscard]] File open_file(const std::filesystem::path& path, OpenMode mode);

// What the system knows of an open file.
struct FileFacts {
    bool regular = false;  // a plain file: no folder, device or pipe
    std::int64_t size = 0;
    std::string version;  // changes when the file is replaced or written to
};
[[nodiscard]] std::optional<FileFacts> file_facts(std::FILE* file);

// Moves to `offset` bytes from the start, also past 2 GiB.
[[nodiscard]] bool seek(std::FILE* file, std::int64_t offset);

// A file written and read at given offsets (a download's part), open for the life of the
// object. Every call that fails returns so with errno set.
class RandomAccessFile {
  public:
    // Opens the file, making it when missing.
    explicit RandomAccessFile(const std::filesystem::path& path);
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    ~RandomAccessFile();

    [[nodiscard]] bool is_open() const;
    [[nodiscard]] std::optional<std::int64_t> size() const;
    // Writes all of the bytes.
    [[nodiscard]] bool write_at(const char* data, std::size_t size, std::int64_t offset);
    // Up to `size` bytes: their count, 0 at the end, -1 on failure.
    [[nodiscard]] std::int64_t read_at(char* data, std::size_t size, std::int64_t offset) const;
    [[nodiscard]] bool resize(std::int64_t size);
    // Flushes the data (not necessarily the times) to the disk.
    [[nodiscard]] bool sync_data();

  private:
    std::intptr_t handle_ = -1;  // the system's handle, whatever its kind
};

}  // namespace kelo::platform

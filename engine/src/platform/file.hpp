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

}  // namespace kelo::platform

// POSIX backend of the engine's files: open(2) with O_CLOEXEC, then a C stream on it.
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelo::platform {

namespace {

struct Opening {
    int flags;
    mode_t permissions;  // for a file that is made, before the umask
    const char* stream;
};

// Pairs each open(2) flag set with the fdopen mode that agrees with it. CreateNew and
// CreatePrivate share O_EXCL, so both fail with EEXIST on a taken name, and differ in permissions
// alone: under umask 022, 0666 becomes 0644 while 0600 stays 0600.
Opening opening(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
            return {O_RDONLY, 0, "rb"};
        case OpenMode::Append:
            return {O_WRONLY | O_CREAT | O_APPEND, 0666, "ab"};
        case OpenMode::Replace:
            return {O_WRONLY | O_CREAT | O_TRUNC, 0666, "wb"};
        case OpenMode::CreateNew:
            return {O_WRONLY | O_CREAT | O_EXCL, 0666, "wb"};
        case OpenMode::CreatePrivate:
            return {O_WRONLY | O_CREAT | O_EXCL, 0600, "wb"};
    }
    // Reached by a value outside the enumerators: falls back to the mode that changes nothing.
    return {O_RDONLY, 0, "rb"};
}

}  // namespace

File open_file(const std::filesystem::path& path, OpenMode mode) {
    const auto how = opening(mode);
    const int fd = ::open(path.c_str(), how.flags | O_CLOEXEC, how.permissions);
    if (fd < 0) return nullptr;
    File file(::fdopen(fd, how.stream));
    if (!file) {
        // close may overwrite errno, and the caller reads the reason for the null result there.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

std::optional<FileFacts> file_facts(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return std::nullopt;
    // The text joins inode, size and modification time: inode 12, 340 bytes, 1700000000 s and 5 ns
    // give "12-340-1700000000.5". The inode tells apart two existing files of equal size and time.
    return FileFacts{S_ISREG(info.st_mode), static_cast<std::int64_t>(info.st_size),
                     std::to_string(info.st_ino) + "-" + std::to_string(info.st_size) + "-" +
                         std::to_string(info.st_mtim.tv_sec) + "." +
                         std::to_string(info.st_mtim.tv_nsec)};
}

bool seek(std::FILE* file, std::int64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace kelo::platform

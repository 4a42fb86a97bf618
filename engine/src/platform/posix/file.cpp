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
    return {O_RDONLY, 0, "rb"};
}

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

File open_file(const std::filesystem::path& path, OpenMode mode) {
    const auto how = opening(mode);
    const int fd = ::open(path.c_str(), how.flags | O_CLOEXEC, how.permissions);
    if (fd < 0) return nullptr;
    File file(::fdopen(fd, how.stream));
    if (!file) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

std::optional<FileFacts> file_facts(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return std::nullopt;
    return FileFacts{S_ISREG(info.st_mode), static_cast<std::int64_t>(info.st_size),
                     std::to_string(info.st_ino) + "-" + std::to_string(info.st_size) + "-" +
                         std::to_string(info.st_mtim.tv_sec) + "." +
                         std::to_string(info.st_mtim.tv_nsec)};
}

bool seek(std::FILE* file, std::int64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

RandomAccessFile::RandomAccessFile(const std::filesystem::path& path)
    : handle_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}

RandomAccessFile::~RandomAccessFile() {
    if (is_open()) ::close(fd_of(handle_));
}

bool RandomAccessFile::is_open() const { return handle_ >= 0; }

std::optional<std::int64_t> RandomAccessFile::size() const {
    struct stat info {};
    if (::fstat(fd_of(handle_), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

bool RandomAccessFile::write_at(const char* data, std::size_t size, std::int64_t offset) {
    for (std::size_t written = 0; written < size;) {
        const auto n = ::pwrite(fd_of(handle_), data + written, size - written,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t RandomAccessFile::read_at(char* data, std::size_t size, std::int64_t offset) const {
    for (;;) {
        const auto n = ::pread(fd_of(handle_), data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool RandomAccessFile::resize(std::int64_t size) {
    return ::ftruncate(fd_of(handle_), static_cast<off_t>(size)) == 0;
}

bool RandomAccessFile::sync_data() { return ::fdatasync(fd_of(handle_)) == 0; }

}  // namespace kelo::platform

// POSIX backend of RealFolder: descriptors opened with O_NOFOLLOW | O_DIRECTORY, and the
// *at calls relative to them.
#include "platform/real_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disk/log.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

// O_NOFOLLOW guards just the last component of a path. That is why these flags are used with a
// single name relative to an open folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Must be called straight after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// One plain name inside a folder: no separator, never "." or "..".
bool is_plain_name(const std::string& name) {
    // With a separator, the kernel would walk several steps and follow links in all but the last;
    // ".." would leave the folder. One plain name keeps each *at call to one step.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

// Leaves -1 behind, so the descriptor has one owner and is closed once.
FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test, moving an object onto itself would close its descriptor and then lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// Moves the offset that write_all uses; read_all, read_at and write_at carry their own offsets and
// are unaffected.
bool FileHandle::rewind() const { return ::lseek(fd_, 0, SEEK_SET) == 0; }

std::optional<std::int64_t> FileHandle::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

// Uses pread with its own position, so the descriptor's offset neither matters nor moves. With a
// limit of 100, a file of 100 bytes is read and one of 101 is refused. On false, text may hold a
// part of the file.
bool FileHandle::read_all(std::string& text, std::size_t limit) const {
    text.clear();
    char block[1 << 16];
    for (off_t at = 0;;) {
        const auto n = ::pread(fd_, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(block, static_cast<std::size_t>(n));
        // Checked after each block, so text exceeds the limit by at most one block of 65536 bytes
        // before reading stops, even if the file grows meanwhile.
        if (text.size() > limit) return false;
        at += n;
    }
}

// write may take fewer bytes than asked, so the loop goes on from done. On an error, the bytes
// already written stay in the file.
std::error_code FileHandle::write_all(std::string_view text) const {
    for (std::size_t done = 0; done < text.size();) {
        const auto n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it gets an error of its own; repeating it could
        // loop forever.
        if (n <= 0) return n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code FileHandle::sync() const {
    return ::fsync(fd_) == 0 ? std::error_code{} : last_error();
}

std::error_code FileHandle::sync_data() const {
    return ::fdatasync(fd_) == 0 ? std::error_code{} : last_error();
}

// Goes on after a short write: 10 bytes at offset 100, of which 4 are taken, continue with 6 bytes
// at 104. The descriptor's offset is not touched.
std::error_code FileHandle::write_at(const char* data, std::size_t size,
                                     std::int64_t offset) const {
    for (std::size_t written = 0; written < size;) {
        const auto n = ::pwrite(fd_, data + written, size - written,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_error();
        if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// Repeats only after a signal, not after a short read: a caller that needs all size bytes must
// loop itself.
std::int64_t FileHandle::read_at(char* data, std::size_t size, std::int64_t offset) const {
    for (;;) {
        const auto n = ::pread(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Growing the file fills the new part with zero bytes; the descriptor's offset stays where it was,
// even beyond a new, smaller end.
bool FileHandle::resize(std::int64_t size) const {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

// Opens first and checks afterwards through the descriptor, so the file that was checked is the
// one returned. Each early return after the open closes the file through its FileHandle, but a
// file just made keeps its name in the folder.
FileHandle RealFolder::open_file(const std::string& name, FileOpen how, std::error_code& ec,
                                 Readable readable) const {
    ec.clear();
    if (!is_plain_name(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // Non-blocking for the open only: a FIFO planted under the name must not hang the engine.
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    switch (how) {
        case FileOpen::Read:
            flags |= O_RDONLY;
            break;
        case FileOpen::ReadWrite:
            flags |= O_RDWR | O_CREAT;
            break;
        case FileOpen::Append:
            flags |= O_WRONLY | O_APPEND | O_CREAT;
            break;
        case FileOpen::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
    }
    // The umask can only take permissions away: 0600 stays private under any umask, and a
    // file for everyone is given its mode once made.
    FileHandle file(::openat(fd_, name.c_str(), flags, 0600));
    if (!file.is_open()) {
        ec = last_error();
        return {};
    }
    struct stat info {};
    // O_NOFOLLOW stops links but not folders, devices or FIFOs; those are refused here by type.
    if (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ec = std::make_error_code(std::errc::not_supported);
        return {};
    }
    // Applies to a file that was already there too. The mode is compared first, so a file that is
    // already 0644 needs no fchmod, which would fail for a user who does not own it.
    if (readable == Readable::Everyone && (info.st_mode & 0777) != 0644 &&
        ::fchmod(file.fd_, 0644) != 0) {
        ec = last_error();
        return {};
    }
    // Clears O_NONBLOCK alone and writes back the other status flags, so O_APPEND survives.
    if (::fcntl(file.fd_, F_SETFL, ::fcntl(file.fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        ec = last_error();
        return {};
    }
    return file;
}

// Opens in two steps: the parent with links followed, then the leaf relative to it with
// kFolderFlags. A path ending in a separator, such as "/a/b/", has an empty filename and is
// refused, as is "/".
std::optional<RealFolder> RealFolder::open(const fs::path& path, std::error_code& ec) {
    ec.clear();
    const auto leaf = path.filename().string();
    if (!path.is_absolute() || !is_plain_name(leaf)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    // A handle that only names the parent: searching it is all the engine needs there.
    const int parent = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        ec = last_error();
        return std::nullopt;
    }
    const int fd = ::openat(parent, leaf.c_str(), kFolderFlags);
    // Taken before the parent is closed, since close may change errno.
    if (fd < 0) ec = last_error();
    ::close(parent);
    if (fd < 0) return std::nullopt;
    return RealFolder(fd, path);
}

RealFolder::RealFolder(RealFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

// Closes the folder held so far before taking over the other; walk relies on this to let go of
// each step it leaves.
RealFolder& RealFolder::operator=(RealFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

RealFolder::~RealFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<RealFolder> RealFolder::step(const std::string& name, Missing missing,
                                           std::error_code& ec) const {
    if (!is_plain_name(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    // EEXIST is no failure: the entry may be a folder from earlier or one made by another process
    // just now. The openat below decides whether it is a real folder.
    if (missing == Missing::Make && ::mkdirat(fd_, name.c_str(), 0755) != 0 && errno != EEXIST) {
        ec = last_error();
        return std::nullopt;
    }
    const int fd = ::openat(fd_, name.c_str(), kFolderFlags);
    if (fd < 0) {
        ec = last_error();
        return std::nullopt;
    }
    // The joined path is for messages; the descriptor is what reaches the folder.
    return RealFolder(fd, path_ / name);
}

// Takes one step per component, each relative to the folder opened before: "a/b" opens "a" from
// here, then "b" from "a". A ".." component or an absolute path fails in step. When a later step
// fails, folders already made stay.
std::optional<RealFolder> RealFolder::walk(const fs::path& relative, Missing missing,
                                           std::error_code& ec) const {
    ec.clear();
    if (relative.empty()) {
        // Opens the folder anew, so the result has its own descriptor and can outlive this object.
        const int fd = ::openat(fd_, ".", kFolderFlags);
        if (fd < 0) {
            ec = last_error();
            return std::nullopt;
        }
        return RealFolder(fd, path_);
    }
    std::optional<RealFolder> current;
    for (const auto& part : relative) {
        auto next = (current ? *current : *this).step(part.string(), missing, ec);
        if (!next) return std::nullopt;
        // The next folder is already open here, so the previous one can be closed by this
        // assignment.
        current = std::move(next);
    }
    return current;
}

std::optional<RealFolder> RealFolder::sub(const fs::path& relative, std::error_code& ec) const {
    return walk(relative, Missing::Fail, ec);
}

std::optional<RealFolder> RealFolder::make(const fs::path& relative, std::error_code& ec) const {
    return walk(relative, Missing::Make, ec);
}

// Missing also covers a name that is not plain and any failure of fstatat, such as a lack of
// permission; it does not prove that the name is free.
EntryKind RealFolder::kind(const std::string& name) const {
    struct stat info {};
    if (!is_plain_name(name) || ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    return S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

std::vector<std::string> RealFolder::names() const {
    std::vector<std::string> found;
    // A description of its own: reading entries moves the position of a descriptor.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return found;
    // On success dir owns fd and closedir closes it; only when fdopendir fails must fd be closed
    // by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return found;
    }
    // Ends at the last entry and on a read error alike, so the list may be incomplete. Its order
    // is whatever the file system gives.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") found.push_back(name);
    }
    ::closedir(dir);
    return found;
}

std::error_code RealFolder::remove_file(const std::string& name) const {
    if (!is_plain_name(name)) return std::make_error_code(std::errc::invalid_argument);
    // Without AT_REMOVEDIR, unlinkat refuses a folder, and it removes a link rather than its
    // target.
    if (::unlinkat(fd_, name.c_str(), 0) != 0) return last_error();
    return {};
}

void RealFolder::remove_if_empty(const std::string& name) const {
    // Fails, changing nothing, on a folder that is not empty and on a link.
    if (is_plain_name(name)) ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
}

// Works depth first, since a folder can be removed only when empty. A failure is logged and the
// rest goes on, so a tree may be left in part. Each level of nesting keeps a descriptor open until
// it is done.
void RealFolder::remove_tree(const std::string& name) const {
    switch (kind(name)) {
        case EntryKind::Missing:
            return;
        case EntryKind::Other:
            log::warn("left as it is: " + (path_ / name).string() + " is not a real folder");
            return;
        case EntryKind::Folder:
            break;
    }
    std::error_code ec;
    // Opened without following links: if the name was swapped for a link since kind looked, this
    // fails and nothing behind the link is touched.
    const auto folder = step(name, Missing::Fail, ec);
    if (!folder) {
        log::warn("cannot remove " + (path_ / name).string() + ": " + ec.message());
        return;
    }
    // names returns a finished list, so removing entries does not disturb the reading of the
    // folder.
    for (const auto& entry : folder->names()) {
        if (folder->kind(entry) == EntryKind::Folder) {
            folder->remove_tree(entry);
        } else if (auto error = folder->remove_file(entry)) {
            log::warn("cannot remove " + (folder->path() / entry).string() + ": " +
                      error.message());
        }
    }
    // Fails when an entry inside could not be removed or was added meanwhile; the folder then
    // stays.
    if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0)
        log::warn("cannot remove " + (path_ / name).string() + ": " + std::strerror(errno));
}

void RealFolder::sync() const { ::fsync(fd_); }

std::error_code RealFolder::link_entry(const std::string& from, const std::string& to) const {
    if (!is_plain_name(from) || !is_plain_name(to))
        return std::make_error_code(std::errc::invalid_argument);
    // With flags 0 a link given as from is itself linked, not followed. Both names then share one
    // inode, and removing one leaves the other.
    if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0) return last_error();
    return {};
}

bool read_real_file(const fs::path& path, std::string& text, std::size_t limit,
                    std::error_code& ec) {
    // The handles close on return, so the text is what remains of the file for the caller.
    const auto folder = RealFolder::open(path.parent_path(), ec);
    if (!folder) return false;
    const auto file = folder->open_file(path.filename().string(), FileOpen::Read, ec);
    if (!file.is_open()) return false;
    if (!file.read_all(text, limit)) {
        ec = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    return true;
}

std::error_code move_entry(const RealFolder& from, const std::string& from_name,
                           const RealFolder& to, const std::string& to_name) {
    // rename replaces an existing file under to_name in one step, so callers that must not replace
    // need another way, such as link_entry. Across volumes it fails with EXDEV.
    if (::renameat(from.fd_, from_name.c_str(), to.fd_, to_name.c_str()) != 0) return last_error();
    return {};
}

std::optional<RealFolder> open_real_folder_or_log(const fs::path& path,
                                                  const std::string& purpose) {
    std::error_code ec;
    auto folder = RealFolder::open(path, ec);
    // A missing folder is an ordinary case and passes without a log line; any other reason is
    // logged.
    if (!folder && ec != std::errc::no_such_file_or_directory)
        log::warn(purpose + ": left as it is: " + path.string() + " is not a real folder (" +
                  ec.message() + ")");
    return folder;
}

// Unlike RealFolder::open, follows a link at parent itself and accepts a relative parent; only the
// last step, to name, refuses links.
std::optional<RealFolder> open_engine_folder(const fs::path& parent, const std::string& name) {
    if (!is_plain_name(name)) return std::nullopt;
    const int parent_fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return std::nullopt;
    const int fd = ::openat(parent_fd, name.c_str(), kFolderFlags);
    // Saved before close can change it; it has meaning only when fd is negative.
    const int error = errno;
    ::close(parent_fd);
    if (fd >= 0) return RealFolder(fd, parent / name);
    if (error != ENOENT)
        log::warn("left as it is: " + (parent / name).string() + " is not a real folder (" +
                  std::strerror(error) + ")");
    return std::nullopt;
}

}  // namespace kelo

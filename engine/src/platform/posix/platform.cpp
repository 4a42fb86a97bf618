// POSIX backend of the platform services (Linux).
#include "platform/platform.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace kelo::platform {

namespace {

// Reads errno first thing, so callers must restore it after any cleanup that could change it.
[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The lock file, never through a link: a link planted under its name (which O_CREAT would
// follow, making its target) is removed, and anything else that is not a file is refused.
int open_lock_file(const std::filesystem::path& file) {
    for (int attempt = 0;; ++attempt) {
        const int fd =
            ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        // O_NOFOLLOW reports a link as ELOOP. The link is removed and the open repeated once; a
        // second ELOOP, or a failed unlink, falls through to the throw below.
        if (fd < 0 && errno == ELOOP && attempt == 0 && ::unlink(file.c_str()) == 0) continue;
        if (fd < 0) throw_errno("cannot open lock file " + file.string());
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            // After a successful fstat errno holds nothing useful, and close may change it, so the
            // reason is set by hand for throw_errno.
            errno = EINVAL;
            throw_errno("not a lock file: " + file.string());
        }
        return fd;
    }
}

}  // namespace

// Blocks until the lock is granted. flock ties the lock to the open file description, and each
// call opens its own, so two exclusive locks on one file exclude each other even within one
// process.
FileLock FileLock::acquire(const std::filesystem::path& file, Mode mode) {
    const int fd = open_lock_file(file);
    const int op = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(fd, op) != 0) {
        // A signal handler can interrupt the wait without the lock being granted; waiting starts
        // again.
        if (errno == EINTR) continue;
        const int saved = errno;
        ::close(fd);
        errno = saved;
        throw_errno("cannot lock " + file.string());
    }
    return FileLock(fd);
}

// LOCK_NB makes flock answer at once. A lock held elsewhere gives nothing, whereas a real failure
// throws, so callers can tell "busy" from "broken".
std::optional<FileLock> FileLock::try_acquire(const std::filesystem::path& file, Mode mode) {
    const int fd = open_lock_file(file);
    const int op = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (::flock(fd, op) != 0) {
        if (errno == EINTR) continue;
        // Kept before close, because both the busy test and the exception depend on flock's own
        // error.
        const int saved = errno;
        ::close(fd);
        if (saved == EWOULDBLOCK) return std::nullopt;
        errno = saved;
        throw_errno("cannot lock " + file.string());
    }
    return FileLock(fd);
}

// The source gives up its descriptor: if both objects kept it, the first destructor would release
// the lock under the other.
FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock::~FileLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

LineReader::LineReader(OnLine on_line) : on_line_(std::move(on_line)) {
    std::array<int, 2> fds{};
    // The pipe must exist before the thread starts, since loop polls its read end from the first
    // round. A failure here throws with no thread to join.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) throw_errno("cannot create pipe");
    stop_read_ = fds[0];
    stop_write_ = fds[1];
    thread_ = std::thread([this] { loop(); });
}

LineReader::~LineReader() {
    const char byte = 1;
    // The reader may be blocked in poll: the byte wakes it.
    [[maybe_unused]] const auto written = ::write(stop_write_, &byte, 1);
    // Joined before the pipe is closed, so the thread never polls a closed or reused descriptor. A
    // callback still running is waited for, which means the reader must not be destroyed from
    // inside its own callback.
    thread_.join();
    ::close(stop_read_);
    ::close(stop_write_);
}

// Runs on the reader's thread, and so does on_line_. Reads need not end at line ends: "ab\ncd"
// delivers "ab" and keeps "cd", and a following "e\n" then delivers "cde".
void LineReader::loop() {
    std::string pending;
    std::vector<char> buffer(8192);
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{stop_read_, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the input, so a stop wins even when more lines are waiting; an unfinished
        // line in pending is dropped.
        if (fds[1].revents != 0) return;
        // Any event counts, not just POLLIN: a closed pipe may report POLLHUP alone, and the read
        // below then returns 0 and ends the loop.
        if (fds[0].revents == 0) continue;
        const auto n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of input: no more control lines
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (auto nl = pending.find('\n'); nl != std::string::npos;
             nl = pending.find('\n', start)) {
            on_line_(pending.substr(start, nl - start));
            start = nl + 1;
        }
        // Erased once per read instead of once per line, so the rest of the text is moved down a
        // single time.
        pending.erase(0, start);
    }
    // A last line without a newline still counts when the input ends.
    if (!pending.empty()) on_line_(pending);
}

std::filesystem::path executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty path stands for failure; nothing is thrown.
    return ec ? std::filesystem::path{} : path;
}

std::filesystem::path home_folder() {
    // An empty HOME counts as unset; the user database is asked next.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so found must be checked too. pw_dir
    // points into buffer, and the returned path copies it before buffer is gone.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_dir;
    return {};
}

int process_id() { return static_cast<int>(::getpid()); }

// With the signal ignored, a write to a closed pipe fails with EPIPE instead of ending the
// process.
void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

// fsync sees what the kernel has, not what the C stream still buffers: the caller must fflush
// first.
bool sync_file(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

std::error_code probe_writable(const std::filesystem::path& folder) {
    // O_TMPFILE makes a file without a name, which disappears on close, so a successful probe
    // leaves nothing in the folder.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // File systems without unnamed files answer one of these; the others are the answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return {errno, std::generic_category()};
    // The process id keeps probes of different processes apart, and O_EXCL refuses a name already
    // taken instead of opening what is there.
    const auto probe = folder / (".kelo-write-probe-" + std::to_string(::getpid()));
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {errno, std::generic_category()};
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

std::error_code check_writable_without_writing(const std::filesystem::path& folder) {
    // Making an entry takes both write and search permission on the folder. AT_EACCESS checks the
    // effective user, the one that later opens are judged by.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return {errno, std::generic_category()};
    struct statvfs volume {};
    // A failing statvfs is no proof against writing, so it leaves the answer of the access check
    // standing.
    if (::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        return std::make_error_code(std::errc::read_only_file_system);
    return {};
}

std::error_code make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    // An existing entry is accepted here; the open below then refuses it if it is a link or not a
    // folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {errno, std::generic_category()};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    struct stat info {};
    // Checked and changed through one descriptor, so both concern the same folder. Mode 0755 & 077
    // is 055, not zero, and is cut to 0700; 0700 gives zero and is left alone. A folder of another
    // user is not changed.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 &&
        ::fchmod(fd, 0700) != 0)
        ec = {errno, std::generic_category()};
    ::close(fd);
    return ec;
}

// On Linux a new or renamed entry is durable once its folder is flushed, not just the file.
// Failures are ignored.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::tm utc_parts(std::time_t when) {
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    return parts;
}

std::tm local_parts(std::time_t when) {
    std::tm parts{};
    ::localtime_r(&when, &parts);
    return parts;
}

// Takes a copy because timegm normalizes the fields it is given.
std::time_t utc_seconds(std::tm parts) { return ::timegm(&parts); }

// A used-up quota (EDQUOT) counts like a full disk.
bool is_out_of_space(int error) { return error == ENOSPC || error == EDQUOT; }

bool is_loopback_address(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace kelo::platform

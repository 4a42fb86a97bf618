// Folders the engine changes by itself (an app's folder, its staging and backup folders,
// the download cache) are reached only as real folders, never through a link: a folder
// swapped for a link to somewhere else between two runs must not let a recovery, a tidy-up
// or an uninstall move or delete what the link points to. Every step below an opened
// folder works relative to it (openat, renameat, unlinkat), so a folder checked once stays
// the folder acted on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelo {

enum class EntryKind { Missing, Folder, Other };  // Other: a file, a link, anything else

// An open regular file, closed with the object. What was read or checked through it stays
// what is read later, whatever is renamed over its name meanwhile.
class FileHandle {
  public:
    FileHandle() = default;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    // The descriptor, for reads and writes at an offset and for libraries that take one.
    [[nodiscard]] int native() const { return fd_; }
    // Back to the first byte, for a reader that reads from the current offset.
    [[nodiscard]] bool rewind() const;
    [[nodiscard]] std::optional<std::int64_t> size() const;
    // Reads the file from the first byte; false when it fails or holds more than `limit`.
    [[nodiscard]] bool read_all(std::string& text, std::size_t limit) const;
    // Writes all of `text` at the current offset (the end, for a file opened to append).
    [[nodiscard]] std::error_code write_all(std::string_view text) const;
    // Flushes the file's data to the disk.
    [[nodiscard]] std::error_code sync() const;
    // Flushes the data, not necessarily the times: enough before a record vouches for it.
    [[nodiscard]] std::error_code sync_data() const;
    // Writes all `size` bytes at `offset`; a write that makes no progress is a full disk.
    [[nodiscard]] std::error_code write_at(const char* data, std::size_t size,
                                           std::int64_t offset) const;
    // Up to `size` bytes at `offset`: their count, 0 at the end, -1 on failure.
    [[nodiscard]] std::int64_t read_at(char* data, std::size_t size, std::int64_t offset) const;
    [[nodiscard]] bool resize(std::int64_t size) const;

  private:
    explicit FileHandle(int fd) : fd_(fd) {}
    friend class RealFolder;
    int fd_ = -1;
};

enum class FileOpen {
    Read,       // an existing file
    ReadWrite,  // made when missing, kept as it is when there
    Append,     // made when missing; every write goes to the end
    CreateNew,  // made now: fails (EEXIST) when anything has the name
};

// Who may read a file the engine makes: its own files are private; a release it publishes
// is for everyone to read.
enum class Readable { OwnerOnly, Everyone };

// An open real folder, held for the life of the object.
class RealFolder {
  public:
    // The folder at `path`: its parents as the system finds them (a user may keep a
    // location below a linked folder), the folder itself never through a link. Nothing,
    // with the reason in `ec`, when it is missing, a link or not a folder.
    [[nodiscard]] static std::optional<RealFolder> open(const std::filesystem::path& path,
                                                        std::error_code& ec);

    RealFolder(RealFolder&& other) noexcept;
    RealFolder& operator=(RealFolder&& other) noexcept;
    RealFolder(const RealFolder&) = delete;
    RealFolder& operator=(const RealFolder&) = delete;
    ~RealFolder();

    // A folder below this one ("a/b"), every step a real folder; an empty path is this
    // folder again.
    [[nodiscard]] std::optional<RealFolder> sub(const std::filesystem::path& relative,
                                                std::error_code& ec) const;
    // Like sub, making the folders that are missing on the way.
    [[nodiscard]] std::optional<RealFolder> make(const std::filesystem::path& relative,
                                                 std::error_code& ec) const;

    // What the entry `name` of this folder is, without following a link.
    [[nodiscard]] EntryKind kind(const std::string& name) const;
    [[nodiscard]] std::vector<std::string> names() const;

    // The regular file `name` of this folder, never through a link; a new one is made
    // readable as `readable` says, whatever the umask. Nothing, with the reason in `ec`, when it is
    // a link (ELOOP), a folder or anything else that is not a regular file.
    [[nodiscard]] FileHandle open_file(const std::string& name, FileOpen how, std::error_code& ec,
                                       Readable readable = Readable::OwnerOnly) const;

    // Gives the file `from` a second name `to` in this folder; fails (EEXIST) when `to` is
    // taken, so it never replaces anything.
    [[nodiscard]] std::error_code link_entry(const std::string& from, const std::string& to) const;

    // Removes a file (or a link itself); refuses a folder.
    [[nodiscard]] std::error_code remove_file(const std::string& name) const;
    // Removes a folder when it is empty; anything else stays.
    void remove_if_empty(const std::string& name) const;
    // Removes a folder and everything in it; the links inside go, never what they point to.
    // A `name` that is not a real folder stays as it is, with a log line.
    void remove_tree(const std::string& name) const;
    // Flushes the folder's entries to the disk; best effort.
    void sync() const;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    RealFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    enum class Missing { Fail, Make };
    [[nodiscard]] std::optional<RealFolder> step(const std::string& name, Missing missing,
                                                 std::error_code& ec) const;
    [[nodiscard]] std::optional<RealFolder> walk(const std::filesystem::path& relative,
                                                 Missing missing, std::error_code& ec) const;

    friend std::optional<RealFolder> open_engine_folder(const std::filesystem::path&,
                                                        const std::string&);
    friend std::error_code move_entry(const RealFolder&, const std::string&, const RealFolder&,
                                      const std::string&);

    int fd_ = -1;
    std::filesystem::path path_;  // for messages only: never used to reach the folder
};

// Renames `from_name` in one folder to `to_name` in another, on one volume.
[[nodiscard]] std::error_code move_entry(const RealFolder& from, const std::string& from_name,
                                         const RealFolder& to, const std::string& to_name);

// The real folder at `path`, or nothing with a log line saying what was left alone and why.
[[nodiscard]] std::optional<RealFolder> open_real_folder_or_log(const std::filesystem::path& path,
                                                                const std::string& purpose);

// Reads the regular file at `path` whole, never through a link, its folder a real folder
// (opened as RealFolder::open does); false when it is missing, not a file, unreadable or
// larger than `limit`. `ec` says why.
[[nodiscard]] bool read_real_file(const std::filesystem::path& path, std::string& text,
                                  std::size_t limit, std::error_code& ec);

// A folder the engine made inside a folder the user set up (the download cache in the data
// folder): the links on the way to `parent` are the user's own and followed, `name` itself
// never. Nothing when it is missing; nothing, with a log line, when it is not a real folder.
[[nodiscard]] std::optional<RealFolder> open_engine_folder(const std::filesystem::path& parent,
                                                           const std::string& name);

}  // namespace kelo

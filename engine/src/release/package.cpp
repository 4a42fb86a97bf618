/*
 * Builds gzip tar packages and zip log bundles, and unpacks such packages into a folder, all
 * through libarchive. Entries are handled one at a time in archive order; unpack_package checks
 * each name, type and size before unpack_file writes the bytes, and shares one Budget and one set
 * of made folders across the whole archive. Faults come out as PackageError, with a full disk told
 * apart from other write errors and from a damaged archive. Unpacking expects a folder without the
 * package's own files and folders, and a throw leaves behind what was already written.
 */
#include "release/package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "disk/paths.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

// Packages carry one fixed time so that rebuilding them gives identical bytes.
constexpr std::time_t kPackageTime = 1767225600;  // 2026-01-01T00:00:00Z

struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

using Reader = std::unique_ptr<archive, ArchiveReadFree>;
using Writer = std::unique_ptr<archive, ArchiveWriteFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

PackageFailure failure_for(int error) {
    return platform::is_out_of_space(error) ? PackageFailure::NoSpace : PackageFailure::WriteFailed;
}

// libarchive's codes fall from 0 as things get worse: ARCHIVE_WARN is -20 and passes, while
// ARCHIVE_FAILED at -25 and ARCHIVE_FATAL at -30 throw.
void check_write(archive* a, int status, const fs::path& file) {
    if (status < ARCHIVE_WARN)
        throw PackageError(failure_for(archive_errno(a)),
                           "cannot write " + file.string() + ": " + error_of(a));
}

// Makes the folders of a relative path below the root, remembering the new ones.
void make_folders(const fs::path& root, const std::string& relative, std::set<std::string>& made,
                  std::vector<std::string>& order) {
    // For "a/b/c" the prefixes are a, a/b and a/b/c, so `order` lists parents before their
    // children.
    std::string prefix;
    for (const auto& part : fs::path(relative)) {
        prefix = prefix.empty() ? part.string() : prefix + "/" + part.string();
        if (made.count(prefix) != 0) continue;
        std::error_code ec;
        // create_directory returns false without an error for a folder that already exists. Since
        // those made by this unpacking were skipped above, a folder left from elsewhere is refused
        // too.
        if (!fs::create_directory(root / prefix, ec) || ec) {
            // The name is taken by a file of the same archive.
            const auto failure = ec ? failure_for(ec.value()) : PackageFailure::Invalid;
            throw PackageError(failure, "cannot make folder " + prefix + ": " +
                                            (ec ? ec.message() : "a file has that name"));
        }
        made.insert(prefix);
        order.push_back(prefix);
    }
}

// What may still be unpacked, and how much the files so far take (sparse ones at their full
// length: a hole costs nothing now but is filled by the first write into it).
struct Budget {
    std::optional<std::int64_t> limit;
    std::int64_t used = 0;
    // Written as a subtraction so that a huge `more` cannot overflow: with a limit of 100 and 70
    // used, 30 passes and 31 throws. It just tests; unpack_file adds to `used` once a file is
    // complete.
    void require(std::int64_t more, const std::string& name) const {
        if (limit && more > *limit - used)
            throw PackageError(PackageFailure::TooLarge, "the package unpacks to more than its " +
                                                             std::to_string(*limit) +
                                                             " bytes (at " + name + ")");
    }
};

void unpack_file(archive* a, const fs::path& target, const std::string& name, bool executable,
                 Budget& budget) {
    // "x": the archive may not name one file twice.
    File out = platform::open_file(target, platform::OpenMode::CreateNew);
    if (!out) {
        const auto failure = errno == EEXIST ? PackageFailure::Invalid : failure_for(errno);
        throw PackageError(failure, "cannot create " + name + ": " + std::strerror(errno));
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    // The furthest byte reached, not the sum of the block sizes. A sparse file with one 10-byte
    // block at offset 1000 counts as 1010.
    std::int64_t end = 0;
    for (;;) {
        const int status = archive_read_data_block(a, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN)
            throw PackageError(PackageFailure::Invalid,
                               "damaged entry " + name + ": " + error_of(a));
        if (offset < 0) throw PackageError(PackageFailure::Invalid, "damaged entry " + name);
        end = std::max<std::int64_t>(end, offset + static_cast<std::int64_t>(size));
        // Checked for each block before it is written, so the limit rests on what the archive
        // really delivers and not just on the size its header gave.
        budget.require(end, name);
        if (std::fseek(out.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fwrite(block, 1, size, out.get()) != size)
            throw PackageError(failure_for(errno),
                               "cannot write " + name + ": " + std::strerror(errno));
    }
    // On the disk before it is moved in and recorded: a power loss after the commit must
    // not leave an installed file empty.
    if (std::fflush(out.get()) != 0 || !platform::sync_file(out.get()) ||
        std::fclose(out.release()) != 0)
        throw PackageError(failure_for(errno),
                           "cannot write " + name + ": " + std::strerror(errno));
    // The archive's mode is reduced to one of two, so bits such as set-user-ID are not carried
    // over, and the process's umask has no say.
    std::error_code ec;
    fs::permissions(target, executable ? fs::perms(0755) : fs::perms(0644),
                    fs::perm_options::replace, ec);
    budget.used += end;
}

}  // namespace

// Time, user and group are fixed so that nothing of the building machine gets into the package
// through them. Entries are written in the order given, so another order gives other bytes.
void write_package(const fs::path& file, const std::vector<PackageEntry>& entries) {
    Writer a(archive_write_new());
    archive_write_set_format_pax_restricted(a.get());
    archive_write_add_filter_gzip(a.get());
    // No time stamp in the gzip header either.
    check_write(a.get(), archive_write_set_options(a.get(), "gzip:!timestamp"), file);
    check_write(a.get(), archive_write_open_filename(a.get(), file.c_str()), file);
    for (const auto& item : entries) {
        Entry e(archive_entry_new());
        archive_entry_set_pathname(e.get(), item.path.c_str());
        archive_entry_set_mtime(e.get(), kPackageTime, 0);
        archive_entry_set_uid(e.get(), 0);
        archive_entry_set_gid(e.get(), 0);
        switch (item.kind) {
            case PackageEntry::Kind::Folder:
                archive_entry_set_filetype(e.get(), AE_IFDIR);
                archive_entry_set_perm(e.get(), 0755);
                break;
            // For a link, `content` is the target it points to. unpack_package refuses archives
            // that hold links.
            case PackageEntry::Kind::Link:
                archive_entry_set_filetype(e.get(), AE_IFLNK);
                archive_entry_set_perm(e.get(), 0777);
                archive_entry_set_symlink(e.get(), item.content.c_str());
                break;
            case PackageEntry::Kind::File:
                archive_entry_set_filetype(e.get(), AE_IFREG);
                archive_entry_set_perm(e.get(),
                                       item.mode == PackageEntry::Mode::Executable ? 0755 : 0644);
                archive_entry_set_size(e.get(), static_cast<la_int64_t>(item.content.size()));
                break;
        }
        check_write(a.get(), archive_write_header(a.get(), e.get()), file);
        // archive_write_data returns a byte count or a negative code, so a failure is passed on as
        // ARCHIVE_FATAL to get the same error text.
        if (item.kind == PackageEntry::Kind::File && !item.content.empty() &&
            archive_write_data(a.get(), item.content.data(), item.content.size()) < 0)
            check_write(a.get(), ARCHIVE_FATAL, file);
    }
    // Closing writes the last buffered data and can fail on a full disk. Left to the deleter, that
    // failure would go unnoticed.
    check_write(a.get(), archive_write_close(a.get()), file);
}

UnpackedFiles unpack_package(const FileHandle& file, const fs::path& folder,
                             std::optional<std::int64_t> limit) {
    Reader a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    // libarchive reads from the descriptor's current position, and the handle may have been read
    // before.
    if (!file.rewind())
        throw PackageError(PackageFailure::Invalid, "cannot read the downloaded package");
    if (archive_read_open_fd(a.get(), file.native(), 1 << 16) != ARCHIVE_OK)
        throw PackageError(PackageFailure::Invalid, "cannot open package: " + error_of(a.get()));
    UnpackedFiles result;
    std::set<std::string> made;
    Budget budget{limit};
    // Owned by the reader and reused for each header, so it is not put in an Entry.
    archive_entry* e = nullptr;
    for (;;) {
        const int status = archive_read_next_header(a.get(), &e);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN)
            throw PackageError(PackageFailure::Invalid, "damaged package: " + error_of(a.get()));
        const char* raw = archive_entry_pathname(e);
        const auto name = safe_relative_path(raw ? raw : "");
        if (!name)
            throw PackageError(PackageFailure::Invalid,
                               std::string("entry outside the app's folder: ") + (raw ? raw : ""));
        // A hard link can be reported with the type of a regular file, hence the extra test below.
        // Symbolic links, devices and other kinds are refused, so a later entry cannot be written
        // through a link from the same archive.
        const auto type = archive_entry_filetype(e);
        if (type == AE_IFDIR) {
            make_folders(folder, *name, made, result.dirs);
        } else if (type == AE_IFREG && archive_entry_hardlink(e) == nullptr) {
            // A file may come without an entry for its folder, so the parents are made here.
            const auto parent = fs::path(*name).parent_path().string();
            if (!parent.empty()) make_folders(folder, parent, made, result.dirs);
            // What the entry says it holds, before a byte of it is written.
            budget.require(archive_entry_size(e), *name);
            // One execute bit is enough: 0755 & 0111 is not zero, 0644 & 0111 is.
            unpack_file(a.get(), folder / *name, *name, (archive_entry_perm(e) & 0111) != 0,
                        budget);
            result.files.push_back(*name);
        } else {
            throw PackageError(PackageFailure::Invalid, "entry of a refused kind: " + *name);
        }
    }
    return result;
}

UnpackedFiles unpack_package_at(const fs::path& package, const fs::path& folder) {
    std::error_code ec;
    // Made absolute because a bare file name has an empty parent path. If the folder cannot be
    // opened, `file` stays closed and `ec` holds the reason for the message below.
    const auto parent = RealFolder::open(fs::absolute(package).parent_path(), ec);
    FileHandle file;
    if (parent) file = parent->open_file(package.filename().string(), FileOpen::Read, ec);
    if (!file.is_open())
        throw PackageError(PackageFailure::Invalid,
                           "cannot open " + package.string() + ": " + ec.message());
    return unpack_package(file, folder);
}

void write_zip_bundle(const FileHandle& file, const std::vector<BundleFile>& files) {
    const fs::path name = "the log bundle";
    Writer a(archive_write_new());
    archive_write_set_format_zip(a.get());
    archive_write_zip_set_compression_deflate(a.get());
    check_write(a.get(), archive_write_open_fd(a.get(), file.native()), name);
    for (const auto& item : files) {
        Entry e(archive_entry_new());
        archive_entry_set_pathname(e.get(), item.name.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0600);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(item.content.size()));
        // The current time, as a bundle need not be reproducible the way a package is.
        archive_entry_set_mtime(e.get(), std::time(nullptr), 0);
        check_write(a.get(), archive_write_header(a.get(), e.get()), name);
        if (!item.content.empty() &&
            archive_write_data(a.get(), item.content.data(), item.content.size()) < 0)
            check_write(a.get(), ARCHIVE_FATAL, name);
    }
    // A zip file's central directory is written on closing, so without this check a bundle could
    // be unreadable and no error shown.
    check_write(a.get(), archive_write_close(a.get()), name);
}

}  // namespace kelo

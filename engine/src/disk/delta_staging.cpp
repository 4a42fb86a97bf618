/*
 * Makes the folders of the new version and then its files, one at a time, in the staging folder.
 * For each file, make_file picks where the bytes come from and pushes them through a StagedFile,
 * which counts and hashes them on the way to the disk. Only a file whose finish succeeds is listed
 * in the result. The first failure ends the whole run as a PackageError and leaves what was
 * already made in the staging folder.
 */
#include "disk/delta_staging.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/platform.hpp"
#include "release/delta_codec.hpp"
#include "release/sha256.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBlock = 1 << 20;

// A full disk and a used-up quota both count as NoSpace; other error numbers become WriteFailed.
PackageFailure failure_for(int error) {
    return error == ENOSPC || error == EDQUOT ? PackageFailure::NoSpace
                                              : PackageFailure::WriteFailed;
}

[[noreturn]] void refuse(const std::string& why) {
    throw PackageError(PackageFailure::Invalid, why);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A file of the new version being made in the staging folder, hashed as it is written.
class StagedFile {
  public:
    // The x in the mode makes fopen fail if anything already has that name, so nothing is
    // overwritten. The DeltaFile is kept by reference and must outlive this object.
    StagedFile(const fs::path& target, const DeltaFile& signed_file)
        : target_(target), signed_(signed_file), out_(std::fopen(target.c_str(), "wbxe")) {
        if (!out_) fail("cannot create");
    }

    void write(std::string_view bytes) {
        // Checked before the write, so surplus bytes never reach the file. With 10 bytes signed
        // and 8 written, a block of 3 is refused because only 2 remain.
        if (static_cast<std::int64_t>(bytes.size()) > signed_.sizeBytes - written_)
            refuse(signed_.path + " comes out longer than signed");
        if (std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) != bytes.size())
            fail("cannot write");
        sha_.update(bytes);
        written_ += static_cast<std::int64_t>(bytes.size());
    }

    // On the disk, and the very bytes signed, before it may be moved in.
    void finish() {
        // The order matters: fflush empties the stdio buffer, which sync_file could not see, and
        // only then is the file forced to the disk. release() gives up ownership so that the
        // destructor does not close the file again; no write may follow.
        if (std::fflush(out_.get()) != 0 || !platform::sync_file(out_.get()) ||
            std::fclose(out_.release()) != 0)
            fail("cannot write");
        if (written_ != signed_.sizeBytes || sha_.hex_digest() != signed_.sha256)
            refuse(signed_.path + " made from the delta does not match its signed SHA-256");
        std::error_code ec;
        fs::permissions(target_,
                        signed_.mode == FileMode::Executable ? fs::perms(0755) : fs::perms(0644),
                        fs::perm_options::replace, ec);
    }

  private:
    [[noreturn]] void fail(const char* what) const {
        throw PackageError(failure_for(errno),
                           std::string(what) + " " + signed_.path + ": " + std::strerror(errno));
    }

    fs::path target_;
    const DeltaFile& signed_;
    std::unique_ptr<std::FILE, FileCloser> out_;
    Sha256 sha_;
    std::int64_t written_ = 0;
};

// An installed file the delta reads, never through a link.
std::ifstream open_installed(const fs::path& installed, const DeltaSource& source) {
    const auto file = installed / source.path;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link fails the test even when it points to a
    // regular file.
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        refuse(source.path + " is no longer the installed file");
    std::ifstream in(file, std::ios::binary);
    if (!in) refuse("cannot read the installed " + source.path);
    return in;
}

// The whole installed file, checked against what the earlier version shipped.
std::string read_installed(const fs::path& installed, const DeltaSource& source) {
    auto in = open_installed(installed, source);
    // Read at its signed size in one allocation: a string grown as it reads would hold
    // twice the file for a moment.
    std::string bytes(static_cast<std::size_t>(source.sizeBytes), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Both directions are checked: a shrunken file gives too few bytes, and a grown one still has
    // a byte to peek at. For a signed size of 100, a file of 101 fills the buffer but is refused.
    const bool whole = in.gcount() == static_cast<std::streamsize>(bytes.size()) &&
                       in.peek() == std::char_traits<char>::eof();
    Sha256 sha;
    sha.update(bytes);
    if (!whole || sha.hex_digest() != source.sha256)
        refuse(source.path + " was changed since it was installed");
    return bytes;
}

// Seeks on every call, so files sharing the one stream may have their payloads in any order.
std::string read_payload(std::ifstream& delta, const DeltaFile& f) {
    std::string bytes(static_cast<std::size_t>(f.length), '\0');
    delta.seekg(f.offset);
    if (!delta.read(bytes.data(), f.length)) refuse("the delta is cut short at " + f.path);
    return bytes;
}

// The source is not hashed first: a changed file shows up when finish compares the result with the
// signed hash. Memory use stays at one block whatever the file's size.
void copy_installed(const fs::path& installed, const DeltaSource& source, StagedFile& out) {
    auto in = open_installed(installed, source);
    std::string block(kCopyBlock, '\0');
    // The last, partial read fails but still leaves bytes in gcount. A file of 2.5 MiB gives two
    // full blocks, then one of half a MiB, and the next read gives 0 and ends the loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        out.write({block.data(), static_cast<std::size_t>(in.gcount())});
}

// Every method but Zstd dereferences f.source, so it must be set for those. The patch methods hold
// the whole old file and the payload in memory at once.
void make_file(std::ifstream& delta, const DeltaFile& f, const fs::path& installed,
               StagedFile& out) {
    const auto sink = [&](std::string_view bytes) { out.write(bytes); };
    switch (f.method) {
        case DeltaMethod::Copy:
            copy_installed(installed, *f.source, out);
            return;
        case DeltaMethod::Zstd:
            zstd_decompress(read_payload(delta, f), f.sizeBytes, sink);
            return;
        case DeltaMethod::BsdiffZstd:
            bsdiff_zstd_apply(read_installed(installed, *f.source), read_payload(delta, f),
                              f.sizeBytes, sink);
            return;
        case DeltaMethod::ZstdPatchFrom:
            zstd_apply_patch_from(read_installed(installed, *f.source), read_payload(delta, f),
                                  f.sizeBytes, sink);
            return;
    }
}

}  // namespace

UnpackedFiles apply_delta(const fs::path& delta_file, const Delta& delta, const fs::path& installed,
                          const fs::path& staging) {
    std::ifstream payloads(delta_file, std::ios::binary);
    if (!payloads) refuse("cannot read the delta " + delta_file.string());
    UnpackedFiles made;
    for (const auto& dir : delta.dirs) {
        std::error_code ec;
        // create_directory returns false without an error when the folder exists, which is refused
        // as Invalid. It makes one level only, so delta.dirs must list parents before children.
        if (!fs::create_directory(staging / dir, ec) || ec)
            throw PackageError(
                ec ? failure_for(ec.value()) : PackageFailure::Invalid,
                "cannot make folder " + dir + ": " + (ec ? ec.message() : "it is there already"));
        made.dirs.push_back(dir);
    }
    for (const auto& f : delta.files) {
        StagedFile out(staging / f.path, f);
        try {
            make_file(payloads, f, installed, out);
        } catch (const DeltaError& e) {
            // Turned into a PackageError here, so callers need not know the decoder's own
            // exception type.
            refuse(f.path + ": " + e.what());
        }
        out.finish();
        made.files.push_back(f.path);
    }
    return made;
}

}  // namespace kelo

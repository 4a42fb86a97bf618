/*
 * Builds a delta by unpacking both packages and choosing, for each new file, how to make it from
 * the old ones. Content that exists anywhere in the old package becomes a copy, a changed file at
 * the same path gets the smallest patch, and the rest is compressed alone. Payloads go into the
 * output file one after another while the matching offsets are recorded. Size and digest of that
 * file are taken last, once it is closed.
 */
#include "release/delta_make.hpp"

#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <stdexcept>

#include "release/delta_codec.hpp"
#include "release/package.hpp"
#include "release/sha256.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

// Reads the raw bytes into memory: istreambuf_iterator skips no whitespace, and binary mode leaves
// line endings alone.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string sha256_of(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.hex_digest();
}

// One execute bit for owner, group or others is enough. A status that cannot be read counts as not
// executable.
bool is_executable(const fs::path& file) {
    std::error_code ec;
    const auto perms = fs::status(file, ec).permissions();
    return !ec && (perms & (fs::perms::owner_exec | fs::perms::group_exec |
                            fs::perms::others_exec)) != fs::perms::none;
}

struct Payload {
    DeltaMethod method;
    std::string bytes;
};

// The smallest way to make `now` from `before`: bsdiff and patch-from run side by side.
Payload smallest_patch(const std::string& before, const std::string& now) {
    // std::launch::async forces a separate thread; the default policy might defer the work until
    // get(). Capturing by reference is sound because the future's destructor waits for the task,
    // even if a call below throws.
    auto bsdiff = std::async(std::launch::async, [&]() -> std::string {
        try {
            return bsdiff_zstd(before, now);
        } catch (const DeltaError&) {
            return {};  // an earlier file bsdiff cannot index: the others stand
        }
    });
    Payload best{DeltaMethod::ZstdPatchFrom, zstd_patch_from(before, now)};
    // Strictly smaller, so on a tie the patch-from stays. A file with little left in common with
    // its old form can be smaller compressed alone.
    if (auto alone = zstd_compress(now); alone.size() < best.bytes.size())
        best = {DeltaMethod::Zstd, std::move(alone)};
    // An empty string marks a bsdiff that failed, hence the test before comparing sizes. Errors
    // other than DeltaError are thrown again by get().
    if (auto patch = bsdiff.get(); !patch.empty() && patch.size() < best.bytes.size())
        best = {DeltaMethod::BsdiffZstd, std::move(patch)};
    return best;
}

}  // namespace

Delta make_delta(const fs::path& old_package, const std::string& from_version,
                 const fs::path& new_package, const fs::path& out_file, const fs::path& scratch) {
    // Removes the scratch folder on each way out, exceptions included. It is set up before the
    // first unpacking so that a failed one is cleaned up too, and the error_code form keeps the
    // destructor from throwing.
    struct Scratch {
        fs::path path;
        ~Scratch() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{scratch};
    fs::create_directories(scratch / "old");
    fs::create_directories(scratch / "new");
    const auto old_files = unpack_package_at(old_package, scratch / "old");
    const auto new_files = unpack_package_at(new_package, scratch / "new");

    // Old files by content, so that a file that only moved costs nothing either.
    std::map<std::string, std::string> old_sha;  // path -> sha256
    std::map<std::string, std::string> by_sha;   // sha256 -> a path
    for (const auto& path : old_files.files) {
        const auto sha = sha256_of_file(scratch / "old" / path).value();
        old_sha[path] = sha;
        // emplace keeps the first path when several old files share the same content; any of them
        // would do as a source.
        by_sha.emplace(sha, path);
    }

    Delta d;
    d.fromVersion = from_version;
    d.path = fs::absolute(out_file);
    d.dirs = new_files.dirs;
    std::ofstream out(out_file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + out_file.string());
    std::int64_t offset = 0;
    for (const auto& path : new_files.files) {
        const auto now = read_all(scratch / "new" / path);
        DeltaFile f;
        f.path = path;
        f.sizeBytes = static_cast<std::int64_t>(now.size());
        f.sha256 = sha256_of(now);
        f.mode = is_executable(scratch / "new" / path) ? FileMode::Executable : FileMode::Plain;
        const auto source_of = [&](const std::string& from) {
            return DeltaSource{from,
                               static_cast<std::int64_t>(fs::file_size(scratch / "old" / from)),
                               old_sha.at(from)};
        };
        Payload payload{DeltaMethod::Zstd, {}};
        // Looked up by content before path, so a renamed file needs no payload. An old file under
        // the same name but with other content is passed over here.
        if (const auto same = by_sha.find(f.sha256); same != by_sha.end()) {
            // Same path first: a file that did not change at all.
            const auto from =
                old_sha.count(path) != 0 && old_sha.at(path) == f.sha256 ? path : same->second;
            payload.method = DeltaMethod::Copy;
            f.source = source_of(from);
        } else if (old_sha.count(path) != 0) {
            payload = smallest_patch(read_all(scratch / "old" / path), now);
            // If compressing alone won, the old file is not needed and the entry stays without a
            // source.
            if (payload.method != DeltaMethod::Zstd) f.source = source_of(path);
        } else {
            payload.bytes = zstd_compress(now);
        }
        f.method = payload.method;
        if (f.method != DeltaMethod::Copy) {
            // Copies leave the offset where it is. Payloads of 300 and 120 bytes with a copy
            // between them get offsets 0 and 300, and the delta's size is 420.
            f.offset = offset;
            f.length = static_cast<std::int64_t>(payload.bytes.size());
            out.write(payload.bytes.data(), static_cast<std::streamsize>(payload.bytes.size()));
            offset += f.length;
        }
        d.files.push_back(std::move(f));
    }
    // Closing flushes what is still buffered, so a full disk shows up in the test below, and the
    // digest is then read from the complete file.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + out_file.string());
    d.sizeBytes = offset;
    d.sha256 = sha256_of_file(out_file).value();
    return d;
}

}  // namespace kelo

#include "disk/durable_file.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

std::string temporary_prefix(const fs::path& file) { return file.filename().string() + ".tmp-"; }

}  // namespace

void replace_file_durably(const fs::path& given, std::string_view text, Readable readable) {
    const auto file = fs::absolute(given);
    // Everything relative to the folder, opened without following a link: a link planted
    // under the temporary name (or the folder's) must not have its target truncated.
    std::error_code ec;
    const auto folder = RealFolder::open(file.parent_path(), ec);
    if (!folder) throw std::system_error(ec, "cannot write in " + file.parent_path().string());
    const auto name = temporary_prefix(file) + std::to_string(platform::process_id());
    const auto temporary = file.parent_path() / name;
    // Left by a stopped engine that had this process id, or planted: it goes, unread.
    std::ignore = folder->remove_file(name);
    const auto out = folder->open_file(name, FileOpen::CreateNew, ec, readable);
    if (!out.is_open()) throw std::system_error(ec, "cannot write " + temporary.string());
    auto error = out.write_all(text);
    if (!error) error = out.sync();
    if (!error) error = move_entry(*folder, name, *folder, file.filename().string());
    if (error) {
        std::ignore = folder->remove_file(name);
        throw std::system_error(error, "cannot replace " + file.string());
    }
    folder->sync();
}

void remove_stale_temporaries(const fs::path& file) {
    const auto prefix = temporary_prefix(file);
    std::vector<fs::path> stale;
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0) stale.push_back(it->path());
    for (const auto& path : stale) fs::remove(path, ec);
}

}  // namespace kelo

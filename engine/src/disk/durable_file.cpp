#include "disk/durable_file.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.hpp"
#include "platform/platform.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

std::string temporary_prefix(const fs::path& file) { return file.filename().string() + ".tmp-"; }

}  // namespace

void replace_file_durably(const fs::path& file, std::string_view text) {
    auto temporary = file.parent_path() / temporary_prefix(file);
    temporary += std::to_string(platform::process_id());
    File out = platform::open_file(temporary, platform::OpenMode::Replace);
    if (!out)
        throw std::system_error(errno, std::generic_category(),
                                "cannot write " + temporary.string());
    bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() &&
                   std::fflush(out.get()) == 0 && platform::sync_file(out.get());
    int error = written ? 0 : errno;
    if (std::fclose(out.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    std::error_code ec;
    if (!written) {
        fs::remove(temporary, ec);
        throw std::system_error(error, std::generic_category(),
                                "cannot write " + temporary.string());
    }
    fs::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::system_error(ec, "cannot replace " + file.string());
    }
    platform::sync_folder(file.parent_path());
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

/*
 * Works out where the engine's folders are, from the environment and the place of its own program,
 * and brings paths into one form. absolute_location() is the base step: it works on the text, and
 * resolved_location() adds the following of links. safe_relative_path() stands apart, checking
 * names that are to be joined below a folder. Nothing here creates a folder.
 */
#include "disk/paths.hpp"

#include <cstdlib>

#include "build_kind.hpp"
#include "disk/log.hpp"
#include "platform/platform.hpp"

namespace kelo {

namespace fs = std::filesystem;

DataFolder data_folder_from_environment() {
    // Resolved once: a user's link to their data folder is theirs, and everything inside it
    // is then reached relative to real folders that are never links.
    if (const char* home = std::getenv("KELO_ENGINE_HOME"); home != nullptr && *home != '\0')
        return DataFolder{resolved_location(absolute_location(home))};
    auto user_home = platform::home_folder();
    // Without a home folder the data goes below the system's temporary folder, so there is still a
    // root to work with.
    if (user_home.empty()) user_home = fs::temp_directory_path();
    return DataFolder{resolved_location(
        absolute_location(user_home / ".local" / "share" / "kelo-office-installer"))};
}

fs::path shipped_folder_of(const fs::path& engine_folder) {
    constexpr std::string_view kName = "kelo-office-installer";
    auto folder = engine_folder.lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();  // a trailing "/"
    // Both names must match: "/opt/kelo-office-installer" is not below "lib", so its prefix is
    // "/opt", one level up, and not two.
    const bool private_folder =
        folder.filename() == kName && folder.parent_path().filename() == "lib";
    const auto prefix = private_folder ? folder.parent_path().parent_path() : folder.parent_path();
    return prefix / "share" / kName;
}

fs::path shipped_folder() { return shipped_folder_of(platform::executable_path().parent_path()); }

std::optional<fs::path> catalog_override_from_environment() {
    const char* file = std::getenv("KELO_ENGINE_CATALOG");
    if (file == nullptr || *file == '\0') return std::nullopt;
    if (!build::is_development()) {
        log::warn("KELO_ENGINE_CATALOG is ignored: only a development build honours it");
        return std::nullopt;
    }
    return absolute_location(file);
}

std::optional<std::string> safe_relative_path(std::string_view raw) {
    // A NUL would end the path early once it reaches a system call, so the name checked would not
    // be the name used.
    if (raw.empty() || raw.front() == '/' || raw.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string normal;
    std::size_t start = 0;
    // "<=" lets a trailing "/" yield one last empty part, which is skipped. "a/./b/" has 6
    // characters: the parts are "a", ".", "b" and "", then start is 7 and the loop ends with
    // "a/b".
    while (start <= raw.size()) {
        auto end = raw.find('/', start);
        if (end == std::string_view::npos) end = raw.size();
        const auto part = raw.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // Refused even where it would cancel out, as in "a/../b".
        if (part == "..") return std::nullopt;
        if (!normal.empty()) normal += '/';
        normal += part;
    }
    // Reached by input such as "." or "./", which names the folder itself and nothing inside it.
    if (normal.empty()) return std::nullopt;
    return normal;
}

fs::path absolute_location(const fs::path& location) {
    std::error_code ec;
    auto absolute = fs::absolute(location, ec);
    if (ec) absolute = location;
    absolute = absolute.lexically_normal();
    // "/a/b/" and "/a/b" name one folder.
    if (absolute.filename().empty() && absolute.has_relative_path())
        absolute = absolute.parent_path();
    // "/" keeps its form: its file name is empty, but it has no relative part to shorten.
    return absolute;
}

fs::path resolved_location(const fs::path& location) {
    const auto absolute = absolute_location(location);
    std::error_code ec;
    const auto resolved = fs::weakly_canonical(absolute, ec);
    // When links cannot be followed, for example because they form a loop, the unresolved path is
    // returned instead of an error.
    return ec ? absolute : absolute_location(resolved);
}

// A path that cannot be examined counts as missing, so the search moves up. With only "/a"
// present, "/a/b/c" gives "/a"; the root has no relative part, which ends the loop.
fs::path nearest_existing(const fs::path& path) {
    auto current = absolute_location(path);
    std::error_code ec;
    while (!fs::exists(current, ec) && current.has_relative_path()) current = current.parent_path();
    return current;
}

}  // namespace kelo

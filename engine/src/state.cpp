#include "state.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "paths.hpp"
#include "platform.hpp"

namespace kelo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kFormat = 1;

json to_json(const InstalledApp& app) {
    json locations = json::array();
    for (const auto& dir : app.createdLocationDirs) locations.push_back(dir.string());
    return json{{"version", app.version},
                {"location", app.location.string()},
                {"folder", app.folder},
                {"ownsFolder", app.ownsFolder},
                {"files", app.files},
                {"dirs", app.dirs},
                {"createdLocationDirs", locations}};
}

std::vector<std::string> relative_list(const json& value, const std::string& where) {
    std::vector<std::string> list;
    for (const auto& item : value) {
        // Uninstall deletes what is listed here: nothing may point outside the app's folder.
        const auto safe =
            item.is_string() ? safe_relative_path(item.get<std::string>()) : std::nullopt;
        if (!safe || *safe != item.get<std::string>())
            throw StateError("state file: unsafe path listed for " + where);
        list.push_back(*safe);
    }
    return list;
}

InstalledApp from_json(const std::string& id, const json& value) {
    InstalledApp app;
    app.version = value.at("version").get<std::string>();
    app.location = value.at("location").get<std::string>();
    app.folder = value.at("folder").get<std::string>();
    app.ownsFolder = value.at("ownsFolder").get<bool>();
    app.files = relative_list(value.at("files"), id);
    app.dirs = relative_list(value.at("dirs"), id);
    for (const auto& dir : value.at("createdLocationDirs"))
        app.createdLocationDirs.emplace_back(dir.get<std::string>());
    const bool folder_ok = safe_relative_path(app.folder).value_or("") == app.folder &&
                           app.folder.find('/') == std::string::npos;
    if (!app.location.is_absolute() || !folder_ok)
        throw StateError("state file: unsafe location recorded for " + id);
    for (const auto& dir : app.createdLocationDirs) {
        // Only the install location itself and folders above it may be listed.
        const auto rel = app.location.lexically_relative(dir);
        if (!dir.is_absolute() || rel.empty() || *rel.begin() == "..")
            throw StateError("state file: unsafe location folder recorded for " + id);
    }
    return app;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string errno_text() { return std::strerror(errno); }

}  // namespace

State read_state(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(file, ec) && !ec) return {};
        throw StateError("state file cannot be read: " + file.string());
    }
    const auto document = json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw StateError("state file is damaged: " + file.string());
    State state;
    try {
        if (document.at("format").get<int>() != kFormat)
            throw StateError("state file has an unknown format: " + file.string());
        for (const auto& [id, value] : document.at("apps").items())
            state.apps.emplace(id, from_json(id, value));
    } catch (const json::exception& e) {
        throw StateError("state file is damaged: " + file.string() + ": " + e.what());
    }
    return state;
}

void write_state(const fs::path& file, const State& state) {
    json apps = json::object();
    for (const auto& [id, app] : state.apps) apps[id] = to_json(app);
    const std::string text = json{{"format", kFormat}, {"apps", apps}}.dump(2) + "\n";

    auto temporary = file;
    temporary += ".tmp-" + std::to_string(platform::process_id());
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(temporary.c_str(), "wbe"));
    if (!out) throw StateError("cannot write " + temporary.string() + ": " + errno_text());
    bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() &&
                   std::fflush(out.get()) == 0 && platform::sync_file(out.get());
    std::string why = written ? "" : errno_text();
    if (std::fclose(out.release()) != 0 && written) {
        written = false;
        why = errno_text();
    }
    std::error_code ec;
    if (!written) {
        fs::remove(temporary, ec);
        throw StateError("cannot write " + temporary.string() + ": " + why);
    }
    fs::rename(temporary, file, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw StateError("cannot replace " + file.string() + ": " + ec.message());
    }
    platform::sync_folder(file.parent_path());
}

State StateStore::read() const { return read_state(file_); }

State StateStore::update(const std::function<void(State&)>& change) const {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    try {
        const auto lock = platform::FileLock::acquire(lock_, platform::FileLock::Mode::Exclusive);
        auto state = read_state(file_);
        change(state);
        write_state(file_, state);
        return state;
    } catch (const std::system_error& e) {
        throw StateError(e.what());
    }
}

}  // namespace kelo

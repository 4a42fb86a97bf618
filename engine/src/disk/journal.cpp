/*
 * Stores each app's journal as a JSON file and reads it back for recovery. Writing goes through
 * replace_file_durably; reading clears leftover temporaries, parses the text and lets from_json
 * check it before a Journal is handed out. Missing fields, wrong types and paths outside the
 * expected shape all surface as JournalError. The store keeps no copy in memory, so the files are
 * the only state, and callers must hold the app's lock around reads and writes.
 */
#include "disk/journal.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "disk/durable_file.hpp"
#include "disk/paths.hpp"
#include "platform/platform.hpp"
#include "platform/real_folder.hpp"
#include "protocol/bounded_json.hpp"
#include "release/catalog.hpp"

namespace kelo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Written into every journal and required on reading: raising it makes journals already on the
// disk unreadable.
constexpr int kFormat = 1;
// Must keep the order of JournalPhase: write uses the phase as an index here, and from_json casts
// the index back. "placing" is at 1, which is JournalPhase::Placing.
constexpr std::array<const char*, 3> kPhases{"staging", "placing", "undoing"};

const json& array_at(const json& document, const char* name) {
    const auto& value = document.at(name);
    if (!value.is_array()) throw JournalError(std::string(name) + " is not a list");
    return value;
}

// An absent record is written as null, not left out, because from_json treats a missing key as
// damage.
json optional_app(const std::optional<InstalledApp>& app) {
    return app ? installed_app_to_json(*app) : json(nullptr);
}

std::optional<InstalledApp> read_optional_app(const std::string& app, const json& value) {
    if (value.is_null()) return std::nullopt;
    return installed_app_from_json(app, value);
}

Journal from_json(const std::string& app, const json& document) {
    Journal j;
    j.app = app;
    // The name inside must match the app asked for, so a journal copied or renamed to another
    // app's file is refused.
    if (document.at("format").get<int>() != kFormat || document.at("app").get<std::string>() != app)
        throw JournalError("not this app's journal");
    const auto action = document.at("action").get<std::string>();
    if (action != "place" && action != "remove") throw JournalError("unknown action " + action);
    j.action = action == "place" ? JournalAction::Place : JournalAction::Remove;
    const auto phase = document.at("phase").get<std::string>();
    const auto known = std::find(kPhases.begin(), kPhases.end(), phase);
    if (known == kPhases.end()) throw JournalError("unknown phase " + phase);
    j.phase = static_cast<JournalPhase>(known - kPhases.begin());
    j.id = document.at("id").get<std::string>();
    j.location = document.at("location").get<std::string>();
    j.folder = document.at("folder").get<std::string>();
    for (const auto& dir : array_at(document, "createsLocationDirs"))
        j.createsLocationDirs.emplace_back(dir.get<std::string>());
    j.createsAppFolder = document.at("createsAppFolder").get<bool>();
    for (const auto& dir : array_at(document, "createsDirs")) {
        const auto text = dir.get<std::string>();
        // Only text that safe_relative_path gives back unchanged is accepted. A refused path
        // becomes "", which differs from the text.
        if (safe_relative_path(text).value_or("") != text)
            throw JournalError("unsafe folder " + text);
        j.createsDirs.push_back(text);
    }
    try {
        j.before = read_optional_app(app, document.at("before"));
        j.after = read_optional_app(app, document.at("after"));
    } catch (const StateError& e) {
        // read adds the journal's path to JSON errors and JournalError only, so a StateError is
        // converted first.
        throw JournalError(e.what());
    }
    // A recovery removes the staging and backup folders and empty location folders: the
    // paths must be what a placement of this engine would have written.
    const bool folder_ok = safe_relative_path(j.folder).value_or("") == j.folder &&
                           j.folder.find('/') == std::string::npos;
    if (!j.location.is_absolute() || !folder_ok) throw JournalError("unsafe location");
    for (const auto& dir : j.createsLocationDirs) {
        // Each folder must be the location itself or one above it. For location /a/b/c, the folder
        // /a/b gives "c" and passes, while /a/x gives "../b/c" and is refused.
        const auto rel = j.location.lexically_relative(dir);
        if (!dir.is_absolute() || rel.empty() || *rel.begin() == "..")
            throw JournalError("unsafe location folder " + dir.string());
    }
    // Both records must point at the very folder that location and folder name, or a recovery
    // would act on one place with the records of another.
    for (const auto& record : {j.before, j.after})
        if (record && record->path() != j.app_dir())
            throw JournalError("records of another folder");
    if (j.action == JournalAction::Remove && !j.before) throw JournalError("removal of nothing");
    // While staging, the new record may still be missing; once files move, it is required. A
    // placement without a before record is valid in any phase.
    if (j.action == JournalAction::Place && j.phase != JournalPhase::Staging && !j.after)
        throw JournalError("placement without its files");
    return j;
}

}  // namespace

// Joins the clock, the process id and 64 random bits in hexadecimal, so engines starting at the
// same instant still get different names. The longest result is 42 characters, which fits the
// buffer.
std::string new_install_id() {
    std::random_device random;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%llx-%x-%08x%08x",
                  static_cast<unsigned long long>(now),
                  static_cast<unsigned>(platform::process_id()), random(), random());
    return text.data();
}

void JournalStore::write(const Journal& j) const {
    json locations = json::array();
    for (const auto& dir : j.createsLocationDirs) locations.push_back(dir.string());
    const json document{{"format", kFormat},
                        {"app", j.app},
                        {"action", j.action == JournalAction::Place ? "place" : "remove"},
                        {"phase", kPhases.at(static_cast<std::size_t>(j.phase))},
                        {"id", j.id},
                        {"location", j.location.string()},
                        {"folder", j.folder},
                        {"createsLocationDirs", locations},
                        {"createsAppFolder", j.createsAppFolder},
                        {"createsDirs", j.createsDirs},
                        {"before", optional_app(j.before)},
                        {"after", optional_app(j.after)}};
    try {
        std::error_code ec;
        // create_directory returns true only when it made the folder, and then the parent is
        // flushed so that the new entry survives a power loss. An error is not reported here; the
        // write that follows fails if the folder is unusable.
        if (fs::create_directory(folder_, ec)) platform::sync_folder(folder_.parent_path());
        replace_file_durably(file(j.app), document.dump(2) + "\n");
    } catch (const std::system_error& e) {
        throw JournalError(std::string("cannot write the journal: ") + e.what());
    }
}

std::optional<Journal> JournalStore::read(const std::string& app) const {
    const auto path = file(app);
    // A writer stopped half-way left only its temporary file; the app's lock is ours.
    remove_stale_temporaries(path);
    // Never through a link: a journal that is one is refused, not read.
    std::string text;
    std::error_code ec;
    if (!read_real_file(path, text, 16 << 20, ec)) {
        // Only a missing file means that there is no journal. Other errors must throw, or an
        // unfinished change would be taken for none.
        if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
        throw JournalError("the journal cannot be read: " + path.string() + ": " + ec.message());
    }
    const auto document = parse_bounded_json(text).value;
    try {
        // Thrown inside the try so that the handler below adds the path.
        if (!document.is_object()) throw JournalError("not JSON");
        return from_json(app, document);
    } catch (const json::exception& e) {
        throw JournalError("the journal is damaged: " + path.string() + ": " + e.what());
    } catch (const JournalError& e) {
        throw JournalError("the journal is damaged: " + path.string() + ": " + e.what());
    }
}

void JournalStore::remove(const std::string& app) const {
    std::error_code ec;
    // Removing a journal that does not exist is no error: fs::remove returns false and leaves ec
    // clear.
    fs::remove(file(app), ec);
    if (ec) throw JournalError("cannot remove " + file(app).string() + ": " + ec.message());
}

std::vector<std::string> JournalStore::apps() const {
    std::vector<std::string> apps;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        // "<id>.json", or a temporary "<id>.json.tmp-<pid>" of a writer that was stopped.
        const auto name = it->path().filename().string();
        // Cuts at the first ".json": "notes.json" and "notes.json.tmp-41" both give "notes", which
        // is listed once. A name without ".json" comes back whole and is skipped. An app listed
        // only for its temporary has no journal, so read clears the leftover and returns nothing.
        const auto app = name.substr(0, name.find(".json"));
        if (app != name && is_valid_app_id(app) &&
            std::find(apps.begin(), apps.end(), app) == apps.end())
            apps.push_back(app);
    }
    return apps;
}

}  // namespace kelo

/*
 * Converts update deltas between catalogue JSON and the Delta type, finds the one for an installed
 * version and checks whether the installed files still match it. parse_delta reads the outer
 * fields first, because parse_file needs the delta's size to check where each payload lies. Faults
 * throw CatalogError with a `where` text that grows more exact on the way down. delta_to_json
 * writes the fields parse_delta reads, so a change to one has to be matched in the other.
 */
#include "release/delta.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "disk/paths.hpp"
#include "release/catalog.hpp"
#include "release/sha256.hpp"

namespace kelo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Both directions of the name lookup read this one table, so they cannot disagree. A new
// DeltaMethod needs a row here, or it would be written out as "copy".
constexpr std::array<std::pair<DeltaMethod, std::string_view>, 4> kMethods{{
    {DeltaMethod::Copy, "copy"},
    {DeltaMethod::Zstd, "zstd"},
    {DeltaMethod::BsdiffZstd, "bsdiff-zstd"},
    {DeltaMethod::ZstdPatchFrom, "zstd-patch-from"},
}};

const json& member(const json& object, const char* name, const std::string& where) {
    // Tested here because nested values such as "source" arrive without an earlier check of their
    // type.
    if (!object.is_object()) throw CatalogError(where + ": not an object");
    const auto it = object.find(name);
    if (it == object.end()) throw CatalogError(where + ": \"" + name + "\" is missing");
    return *it;
}

std::string text(const json& object, const char* name, const std::string& where) {
    const auto& value = member(object, name, where);
    if (!value.is_string()) throw CatalogError(where + ": \"" + name + "\" must be a string");
    return value.get<std::string>();
}

std::int64_t bytes(const json& object, const char* name, const std::string& where) {
    const auto& value = member(object, name, where);
    // is_number_integer accepts unsigned values too; one above INT64_MAX turns negative in the
    // conversion and is refused by the same test.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0)
        throw CatalogError(where + ": \"" + name + "\" must be a whole number of bytes");
    return value.get<std::int64_t>();
}

// Unlike the app's own digest, capitals are refused here rather than lowered.
std::string digest(const json& object, const std::string& where) {
    auto value = text(object, "sha256", where);
    const bool hex = value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (!hex) throw CatalogError(where + ": \"sha256\" must be 64 lower-case hexadecimal digits");
    return value;
}

// Paths in a delta are joined to the app's folder: plain relative paths only.
std::string inner_path(const json& object, const std::string& where) {
    const auto raw = text(object, "path", where);
    const auto safe = safe_relative_path(raw);
    // The path must come back from the helper unchanged. One it would only accept in another
    // spelling is refused, so the string kept is exactly the string that was checked.
    if (!safe || *safe != raw) throw CatalogError(where + ": \"path\" leaves the app's folder");
    return raw;
}

// Which fields are required depends on the method: Copy needs a source and no payload, Zstd a
// payload and no source, and the two patch methods need both. `delta_size` is the size of the
// whole delta file.
DeltaFile parse_file(const json& entry, const std::string& where, std::int64_t delta_size) {
    DeltaFile f;
    f.path = inner_path(entry, where);
    const auto named = where + " \"" + f.path + "\"";
    f.sizeBytes = bytes(entry, "sizeBytes", named);
    f.sha256 = digest(entry, named);
    f.mode = entry.value("executable", false) ? FileMode::Executable : FileMode::Plain;
    const auto method = delta_method_from_text(text(entry, "method", named));
    if (!method) throw CatalogError(named + ": unknown \"method\"");
    f.method = *method;
    if (f.method != DeltaMethod::Zstd) {
        const auto& source = member(entry, "source", named);
        // Braced initialisers run left to right, so a bad source path is reported before a bad
        // size or digest.
        f.source = DeltaSource{inner_path(source, named + " source"),
                               bytes(source, "sizeBytes", named + " source"),
                               digest(source, named + " source")};
    }
    if (f.method != DeltaMethod::Copy) {
        f.offset = bytes(entry, "offset", named);
        f.length = bytes(entry, "length", named);
        // Testing the offset first keeps the subtraction from going negative, and subtracting
        // avoids the overflow that offset + length could cause. In a delta of 100 bytes, offset 90
        // with length 10 fits and length 11 does not.
        if (f.offset > delta_size || f.length > delta_size - f.offset)
            throw CatalogError(named + ": its payload lies outside the delta");
    }
    return f;
}

}  // namespace

std::string_view delta_method_text(DeltaMethod method) {
    for (const auto& [m, name] : kMethods)
        if (m == method) return name;
    // Reached only for a value without a row in kMethods; the four enumerators all have one.
    return "copy";
}

std::optional<DeltaMethod> delta_method_from_text(std::string_view text) {
    for (const auto& [m, name] : kMethods)
        if (name == text) return m;
    return std::nullopt;
}

// Takes the larger of old and new size for each patched file: one going from 10 MB to 12 MB counts
// as 12. Copy and Zstd entries are skipped, so a delta without patches gives 0. A patched entry
// must have its source set, as parse_file ensures.
std::int64_t Delta::largest_patched() const {
    std::int64_t largest = 0;
    for (const auto& f : files)
        if (f.method == DeltaMethod::BsdiffZstd || f.method == DeltaMethod::ZstdPatchFrom)
            largest = std::max({largest, f.sizeBytes, f.source->sizeBytes});
    return largest;
}

Delta parse_delta(const json& entry, const fs::path& base_folder, const std::string& where) {
    Delta d;
    d.fromVersion = text(entry, "fromVersion", where);
    if (!is_valid_version(d.fromVersion)) throw CatalogError(where + ": invalid \"fromVersion\"");
    const auto named = where + " from " + d.fromVersion;
    const auto path = text(entry, "path", named);
    if (path.empty()) throw CatalogError(named + ": \"path\" is empty");
    // As with an app's package, an absolute path replaces the base folder.
    d.path = (base_folder / path).lexically_normal();
    d.sizeBytes = bytes(entry, "sizeBytes", named);
    d.sha256 = digest(entry, named);
    // Shared by folders and files, so one path cannot be listed as both.
    std::set<std::string> seen;
    const auto& dirs = member(entry, "dirs", named);
    if (!dirs.is_array()) throw CatalogError(named + ": \"dirs\" must be a list");
    for (const auto& dir : dirs) {
        // The order matters: the type test comes first because get would throw a JSON error
        // instead of CatalogError on a non-string, and the insert comes last so that only accepted
        // paths are recorded.
        if (!dir.is_string() || !safe_relative_path(dir.get<std::string>()) ||
            *safe_relative_path(dir.get<std::string>()) != dir.get<std::string>() ||
            !seen.insert(dir.get<std::string>()).second)
            throw CatalogError(named + ": a folder leaves the app's folder or comes twice");
        d.dirs.push_back(dir.get<std::string>());
    }
    const auto& files = member(entry, "files", named);
    if (!files.is_array()) throw CatalogError(named + ": \"files\" must be a list");
    for (const auto& file : files) {
        // The delta's own size goes along so that each payload range can be checked against it.
        auto parsed = parse_file(file, named + " file", d.sizeBytes);
        if (!seen.insert(parsed.path).second)
            throw CatalogError(named + ": \"" + parsed.path + "\" comes twice");
        d.files.push_back(std::move(parsed));
    }
    return d;
}

// Writes `path` in place of d.path, which is an absolute path on this machine once parsed or made.
json delta_to_json(const Delta& d, const std::string& path) {
    // Must start as an array: a default json is null, which parse_delta would refuse for a delta
    // without files.
    json files = json::array();
    for (const auto& f : d.files) {
        json entry{{"path", f.path},
                   {"sizeBytes", f.sizeBytes},
                   {"sha256", f.sha256},
                   {"method", delta_method_text(f.method)}};
        // Left out for plain files, since parse_file takes a missing "executable" as false.
        if (f.mode == FileMode::Executable) entry["executable"] = true;
        if (f.source)
            entry["source"] = {{"path", f.source->path},
                               {"sizeBytes", f.source->sizeBytes},
                               {"sha256", f.source->sha256}};
        // A Copy has no payload, and parse_file does not read these two fields for it.
        if (f.method != DeltaMethod::Copy) {
            entry["offset"] = f.offset;
            entry["length"] = f.length;
        }
        files.push_back(std::move(entry));
    }
    return {{"fromVersion", d.fromVersion}, {"path", path},   {"sizeBytes", d.sizeBytes},
            {"sha256", d.sha256},           {"dirs", d.dirs}, {"files", files}};
}

// Compares the text exactly, so a delta from "6.0" is not found for an installed "6", although
// compare_versions calls them equal. The pointer is valid only as long as the vector is left
// unchanged.
const Delta* delta_from(const std::vector<Delta>& deltas, std::string_view installed_version) {
    const auto it = std::find_if(deltas.begin(), deltas.end(), [&](const Delta& d) {
        return d.fromVersion == installed_version;
    });
    return it == deltas.end() ? nullptr : &*it;
}

// Checks just the files the delta reads; extra or changed files elsewhere in the folder do not
// matter. A missing or unreadable file gives false instead of a filesystem exception.
bool installed_as_shipped(const Delta& delta, const fs::path& app_dir, Check check) {
    for (const auto& f : delta.files) {
        // A file sent whole reads nothing from the installed copy.
        if (!f.source) continue;
        const auto file = app_dir / f.source->path;
        std::error_code ec;
        // A link in the app's folder is not what the version shipped.
        if (!fs::is_regular_file(fs::symlink_status(file, ec)) ||
            fs::file_size(file, ec) != static_cast<std::uintmax_t>(f.source->sizeBytes) || ec)
            return false;
        // The digest is computed only for Check::Contents, after the cheap size test has passed,
        // so Check::Sizes does not read any file's contents.
        if (check == Check::Contents && sha256_of_file(file) != f.source->sha256) return false;
    }
    return true;
}

}  // namespace kelo

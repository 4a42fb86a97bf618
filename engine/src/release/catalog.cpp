/*
 * Turns catalogue JSON into a checked Catalog, and compares version strings. load_catalog reads
 * the file and fixes the folder that relative paths start from; parse_catalog then walks the app
 * list, parse_app checks one entry, and its deltas go on to parse_delta. The first fault throws
 * CatalogError, so a caller gets a whole catalogue or none. The id, version and number checks
 * stand apart from the parsing, and the delta parser uses the version check too.
 */
#include "release/catalog.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <set>

#include "protocol/bounded_json.hpp"

namespace kelo {

namespace {

// Spelled-out ASCII ranges keep the locale out of it: an accented letter is refused wherever the
// program runs.
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_alnum(char c) { return is_lower_alnum(c) || (c >= 'A' && c <= 'Z'); }

// Capitals are left out because parse_app lowers the digest before testing it with this.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Expects a JSON object, which parse_app and parse_catalog check before their first call. The
// reference returned points into that object, so the object must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* name,
                             const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end()) throw CatalogError(where + ": \"" + name + "\" is missing");
    return *it;
}

std::string text_member(const nlohmann::json& object, const char* name, const std::string& where) {
    const auto& value = member(object, name, where);
    if (!value.is_string()) throw CatalogError(where + ": \"" + name + "\" must be a string");
    return value.get<std::string>();
}

std::int64_t size_member(const nlohmann::json& value, const char* name, const std::string& where) {
    // The INT64_MAX bound is what makes the signed conversion below exact; a larger unsigned
    // number would wrap to a negative size.
    if (!bounded_unsigned(value, static_cast<std::uint64_t>(INT64_MAX)))
        throw CatalogError(where + ": \"" + name + "\" must be a whole number of bytes");
    return value.get<std::int64_t>();
}

// Checks one app entry in order, stopping at the first fault. The caller's `where` gives the
// position in the list; once the id has passed its check, messages name the app by id instead.
CatalogApp parse_app(const nlohmann::json& entry, const std::filesystem::path& base_folder,
                     const std::string& where) {
    if (!entry.is_object()) throw CatalogError(where + ": not an object");
    CatalogApp app;
    app.id = text_member(entry, "id", where);
    if (!is_valid_app_id(app.id)) throw CatalogError(where + ": invalid id \"" + app.id + "\"");
    const std::string named = "catalogue app \"" + app.id + "\"";
    app.displayName = text_member(entry, "displayName", named);
    if (!is_safe_folder_name(app.displayName))
        throw CatalogError(named + ": \"displayName\" cannot name a folder");
    app.descriptionCode = text_member(entry, "descriptionCode", named);
    app.latestVersion = text_member(entry, "latestVersion", named);
    if (!is_valid_version(app.latestVersion))
        throw CatalogError(named + ": invalid \"latestVersion\"");
    app.webUrl = text_member(entry, "webUrl", named);
    const auto package = text_member(entry, "package", named);
    if (package.empty()) throw CatalogError(named + ": \"package\" is empty");
    // With operator/ an absolute `package` replaces the base folder, while a relative one is
    // appended. lexically_normal then folds "." and ".." by text alone, without touching the disk,
    // so the package need not exist yet.
    app.package = (base_folder / package).lexically_normal();
    app.sizeBytes = size_member(member(entry, "sizeBytes", named), "sizeBytes", named);
    // A null counts as absent here, as it does for the release notes and deltas below; a value of
    // any other wrong type is an error.
    if (const auto it = entry.find("requiredBytes"); it != entry.end() && !it->is_null())
        app.requiredBytes = size_member(*it, "requiredBytes", named);
    app.sha256 = text_member(entry, "sha256", named);
    // Digests are compared as plain strings, so capitals are lowered once here. The lambda takes
    // unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(app.sha256.begin(), app.sha256.end(), app.sha256.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (app.sha256.size() != 64 || !std::all_of(app.sha256.begin(), app.sha256.end(), is_hex))
        throw CatalogError(named + ": \"sha256\" must be 64 hexadecimal digits");
    if (const auto it = entry.find("releaseNotes"); it != entry.end() && !it->is_null()) {
        if (!it->is_object()) throw CatalogError(named + ": \"releaseNotes\" must be an object");
        app.releaseNotes = *it;
    }
    if (const auto it = entry.find("deltas"); it != entry.end() && !it->is_null()) {
        if (!it->is_array()) throw CatalogError(named + ": \"deltas\" must be a list");
        for (const auto& delta : *it)
            app.deltas.push_back(parse_delta(delta, base_folder, named + " delta"));
    }
    return app;
}

}  // namespace

// Linear search for an exact id; null when there is none. The pointer refers to an element of
// `apps`, so changing that vector can leave it dangling.
const CatalogApp* Catalog::find(std::string_view id) const {
    const auto it =
        std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.id == id; });
    return it == apps.end() ? nullptr : &*it;
}

Catalog load_catalog(const std::filesystem::path& file) {
    // Opened just to tell a file that cannot be read from one with bad JSON; read_bounded_json is
    // given the path, not this stream.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CatalogError("catalogue cannot be read: " + file.string());
    in.close();
    const auto parsed = read_bounded_json(file);
    if (parsed.fault == JsonFault::TooDeep)
        throw CatalogError("catalogue is nested too deep: " + file.string());
    if (parsed.fault != JsonFault::None)
        throw CatalogError("catalogue is not valid JSON: " + file.string());
    const auto& document = parsed.value;
    // Made absolute before taking the parent: a bare "catalog.json" has an empty parent path, and
    // package paths would then depend on the working directory.
    auto base = std::filesystem::absolute(file).parent_path();
    return parse_catalog(document, base);
}

Catalog parse_catalog(const nlohmann::json& document, const std::filesystem::path& base_folder) {
    if (!document.is_object()) throw CatalogError("catalogue must be a JSON object");
    const auto& apps = member(document, "apps", "catalogue");
    if (!apps.is_array()) throw CatalogError("catalogue: \"apps\" must be a list");
    Catalog catalog;
    std::set<std::string> ids;
    std::set<std::string> folders;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // Positions in messages count from 1, so the first entry is "catalogue app 1".
        auto app = parse_app(apps[i], base_folder, "catalogue app " + std::to_string(i + 1));
        if (!ids.insert(app.id).second)
            throw CatalogError("catalogue: id \"" + app.id + "\" twice");
        // Two apps must never share one folder in the install location.
        if (!folders.insert(app.displayName).second)
            throw CatalogError("catalogue: display name \"" + app.displayName + "\" twice");
        catalog.apps.push_back(std::move(app));
    }
    return catalog;
}

// The unsigned test must come first, since is_number_integer is true for unsigned values too and
// reading a huge one as int64 would wrap. The signed branch serves values built in code from
// signed integers. 5 passes, while 5.0 is stored as a float and gives nothing.
std::optional<std::uint64_t> bounded_unsigned(const nlohmann::json& value, std::uint64_t most) {
    std::uint64_t number = 0;
    if (value.is_number_unsigned())
        number = value.get<std::uint64_t>();
    else if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        number = static_cast<std::uint64_t>(value.get<std::int64_t>());
    else
        return std::nullopt;
    if (number > most) return std::nullopt;
    return number;
}

// Dashes may stand inside but not at either end: "a-b" passes, "-a" and "a-" do not. The empty
// test must precede front() and back().
bool is_valid_app_id(std::string_view id) {
    if (id.empty() || id.size() > 32) return false;
    if (!is_lower_alnum(id.front()) || !is_lower_alnum(id.back())) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return is_lower_alnum(c) || c == '-'; });
}

// The first character must be a letter or digit, so "1.2.0-rc1" passes while ".1" and "-1" fail.
// Path separators are not in the accepted set.
bool is_valid_version(std::string_view version) {
    if (version.empty() || version.size() > 32 || !is_alnum(version.front())) return false;
    return std::all_of(version.begin(), version.end(), [](char c) {
        return is_alnum(c) || c == '.' || c == '-' || c == '_' || c == '+';
    });
}

// The limit of 64 counts bytes, not characters, so names with accents reach it sooner. Refusing a
// leading dot also rules out "." and "..".
bool is_safe_folder_name(std::string_view name) {
    // No leading dot: hidden names are kept for the engine's own staging folders.
    if (name.empty() || name.size() > 64 || name.front() == '.' || name.back() == ' ') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, UTF-8 bytes such as 0xC3 are negative and would pass for control
        // characters below 0x20; the cast prevents that.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
    });
}

// Takes one dotted part from each side per round and stops at the first difference. "1.10" against
// "1.9": 1 equals 1, then 10 is above 9, so the result is 1. Had the parts been compared as text,
// "10" would come before "9".
int compare_versions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        // Cuts the first part off `s` and leaves the rest. Without a dot, `s` becomes empty, which
        // is what ends the loop; a side that has run out keeps yielding empty parts.
        const auto take = [](std::string_view& s) {
            const auto dot = s.find('.');
            const auto part = s.substr(0, dot);
            s = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
            return part;
        };
        const auto pa = take(a);
        const auto pb = take(b);
        std::uint64_t na = 0;
        std::uint64_t nb = 0;
        // A missing part counts as 0, so "6" equals "6.0".
        const auto number = [](std::string_view part, std::uint64_t& value) {
            if (part.empty()) return true;
            const auto r = std::from_chars(part.data(), part.data() + part.size(), value);
            // The whole part must be digits: "3b" stops at the "b" and is not a number. One too
            // large for 64 bits fails as well, and either case sends the pair to the text
            // comparison.
            return r.ec == std::errc{} && r.ptr == part.data() + part.size();
        };
        const bool numeric = number(pa, na) && number(pb, nb);
        if (numeric) {
            if (na != nb) return na < nb ? -1 : 1;
        } else if (const int c = pa.compare(pb); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace kelo

// kelo-release: makes signing keys, signs a release folder from the apps' packages, and
// rotates the root of trust. See docs/engine.md ("Releases and their signatures").
//
//   kelo-release keys KEYDIR [--expires-days N] [--if-missing yes]
//   kelo-release rotate KEYDIR [--expires-days N]
//   kelo-release sign KEYDIR --apps CATALOG --version N|now --expires DATE|--expires-days N
//                     [--download-url URL] [--moved URL] [--timestamp-days N]
//                     [--previous DIR ...] OUT
//   kelo-release timestamp KEYDIR [--expires DATE | --expires-days N] OUT
//
// Every release carries a short-lived freshness document (timestamp.json, 7 days unless
// said otherwise) naming its catalogue's version and SHA-256; "timestamp" signs it again
// alone, with the catalogue key, so a server re-signs it every few days without touching
// the catalogue.
//
// KEYDIR holds the private keys (root.key, catalog.key, readable by their owner only) and
// every root version so far (roots/N.json). Keep it out of any source tree.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk/durable_file.hpp"
#include "release/delta_make.hpp"
#include "release/metadata.hpp"
#include "release/sha256.hpp"
#include "release/signing.hpp"

namespace {

namespace fs = std::filesystem;
using kelo::SigningKey;
using nlohmann::json;

constexpr const char* kUsage =
    "usage: kelo-release keys KEYDIR [--expires-days N]\n"
    "       kelo-release rotate KEYDIR [--expires-days N]\n"
    "       kelo-release sign KEYDIR --apps CATALOG --version N|now\n"
    "                         (--expires DATE | --expires-days N)\n"
    "                         [--download-url URL] [--moved URL] [--timestamp-days N]\n"
    "                         [--previous DIR [--previous DIR ...]] OUT\n"
    "       kelo-release timestamp KEYDIR (--expires DATE | --expires-days N) OUT\n";

constexpr long kTimestampDays = 7;

constexpr const char* kDefaultDownloadUrl = "https://kelo-office.example/installer";

struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::vector<std::string> previous;  // --previous, which may be given more than once
};

Arguments parse(int argc, char** argv) {
    Arguments a;
    if (argc < 2) throw std::invalid_argument("no command");
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            if (arg == "--previous")
                a.previous.emplace_back(argv[++i]);
            else
                a.options[arg] = argv[++i];
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

json read_json(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return json::parse(in);
}

void write_json(const fs::path& file, const json& value) {
    fs::create_directories(file.parent_path());
    // Published: every user's engine reads it.
    kelo::replace_file_durably(file, value.dump(1) + "\n", kelo::Readable::Everyone);
}

std::string expiry(const Arguments& a, long default_days) {
    if (const auto it = a.options.find("--expires"); it != a.options.end()) {
        const auto when = kelo::parse_utc_time(it->second);
        if (!when) throw std::invalid_argument("--expires: not a date: " + it->second);
        return kelo::format_utc_time(*when);
    }
    long days = default_days;
    if (const auto it = a.options.find("--expires-days"); it != a.options.end())
        days = std::stol(it->second);
    return kelo::format_utc_time(std::time(nullptr) + days * 86400);
}

json signed_envelope(const json& doc, const std::vector<const SigningKey*>& keys) {
    json signatures = json::array();
    const auto bytes = kelo::canonical_bytes(doc);
    for (const auto* key : keys)
        signatures.push_back({{"keyid", key->key_id()}, {"sig", key->sign(bytes)}});
    return {{"signed", doc}, {"signatures", signatures}};
}

json root_document(std::int64_t version, const std::string& expires, const SigningKey& root,
                   const SigningKey& catalog) {
    return {
        {"type", "root"},
        {"version", version},
        {"expires", expires},
        {"keys", {{root.key_id(), root.public_hex()}, {catalog.key_id(), catalog.public_hex()}}},
        {"roles",
         {{"root", {{"keyids", {root.key_id()}}, {"threshold", 1}}},
          {"catalog", {{"keyids", {catalog.key_id()}}, {"threshold", 1}}}}}};
}

std::int64_t newest_root(const fs::path& keys) {
    std::int64_t newest = 0;
    while (fs::exists(keys / "roots" / (std::to_string(newest + 1) + ".json"))) ++newest;
    if (newest == 0) throw std::runtime_error("no roots in " + keys.string() + " (run keys first)");
    return newest;
}

int make_keys(const Arguments& a) {
    const fs::path dir = a.positional.at(0);
    if (a.options.count("--if-missing") != 0 && fs::exists(dir / "root.key")) return 0;
    fs::create_directories(dir);
    const auto root = SigningKey::generate();
    const auto catalog = SigningKey::generate();
    root.save(dir / "root.key");
    catalog.save(dir / "catalog.key");
    write_json(dir / "roots" / "1.json",
               signed_envelope(root_document(1, expiry(a, 3650), root, catalog), {&root}));
    std::printf("kelo-release: keys and root version 1 in %s\n", dir.c_str());
    return 0;
}

int rotate(const Arguments& a) {
    const fs::path dir = a.positional.at(0);
    const auto version = newest_root(dir) + 1;
    const auto old_root = SigningKey::load(dir / "root.key");
    const auto root = SigningKey::generate();
    const auto catalog = SigningKey::generate();
    // The old keys stay beside the new ones under their version, never overwritten.
    const auto retired = "." + std::to_string(version - 1);
    fs::rename(dir / "root.key", dir / ("root.key" + retired));
    fs::rename(dir / "catalog.key", dir / ("catalog.key" + retired));
    root.save(dir / "root.key");
    catalog.save(dir / "catalog.key");
    // Signed by the root it replaces and by its own key: an engine follows only such a chain.
    write_json(dir / "roots" / (std::to_string(version) + ".json"),
               signed_envelope(root_document(version, expiry(a, 3650), root, catalog),
                               {&old_root, &root}));
    std::printf("kelo-release: root version %lld in %s\n", static_cast<long long>(version),
                dir.c_str());
    return 0;
}

// The app's entry in an earlier release, if it has one; its package checked against the
// SHA-256 that release signed, so that a damaged copy never becomes the base of a delta.
std::optional<json> earlier_entry(const fs::path& release, const std::string& id) {
    const auto doc = read_json(release / "catalog.json").at("signed");
    for (const auto& app : doc.at("apps")) {
        if (app.at("id") != id) continue;
        const auto package = release / app.at("package").get<std::string>();
        if (kelo::sha256_of_file(package) != app.at("sha256").get<std::string>())
            throw std::runtime_error(package.string() + " is not the package " + release.string() +
                                     " signed");
        return app;
    }
    return std::nullopt;
}

// A delta to `app` from each earlier release's version of it, written beside its package.
// One that would not be smaller than the package is left out: the package is then the
// cheaper download.
json deltas_for(const json& app, const fs::path& out, const std::vector<std::string>& previous) {
    json deltas = json::array();
    const auto id = app.at("id").get<std::string>();
    const auto version = app.at("latestVersion").get<std::string>();
    const auto package = out / app.at("package").get<std::string>();
    for (const auto& dir : previous) {
        const auto earlier = earlier_entry(dir, id);
        if (!earlier) continue;
        const auto from = earlier->at("latestVersion").get<std::string>();
        const bool listed = std::any_of(deltas.begin(), deltas.end(),
                                        [&](const json& d) { return d.at("fromVersion") == from; });
        if (from == version || listed) continue;
        const auto relative = "packages/" + id + "-" + from + "-to-" + version + ".delta";
        const auto delta =
            kelo::make_delta(fs::path(dir) / earlier->at("package").get<std::string>(), from,
                             package, out / relative, out / (".scratch-" + id));
        if (delta.sizeBytes >= static_cast<std::int64_t>(fs::file_size(package))) {
            fs::remove(out / relative);
            std::printf("kelo-release: %s %s -> %s: no delta smaller than the package\n",
                        id.c_str(), from.c_str(), version.c_str());
            continue;
        }
        std::printf("kelo-release: %s %s -> %s: delta of %lld bytes\n", id.c_str(), from.c_str(),
                    version.c_str(), static_cast<long long>(delta.sizeBytes));
        deltas.push_back(kelo::delta_to_json(delta, relative));
    }
    return deltas;
}

// The freshness document of the catalogue in `out`: its version and SHA-256 and a version
// of its own that grows with every signing (the time, so two signings never share one).
void write_timestamp(const Arguments& a, const SigningKey& key, const fs::path& out) {
    const auto catalog_file = out / "catalog.json";
    const auto catalog = read_json(catalog_file);
    const auto previous = out / "timestamp.json";
    std::int64_t version = static_cast<std::int64_t>(std::time(nullptr));
    if (fs::exists(previous))
        version =
            std::max(version, read_json(previous)["signed"]["version"].get<std::int64_t>() + 1);
    const json doc{{"type", "timestamp"},
                   {"version", version},
                   {"expires", expiry(a, kTimestampDays)},
                   {"catalog",
                    {{"version", catalog["signed"]["version"]},
                     {"sha256", kelo::sha256_of_file(catalog_file).value()}}}};
    write_json(previous, signed_envelope(doc, {&key}));
    std::printf("kelo-release: freshness document version %lld, until %s\n",
                static_cast<long long>(version), doc["expires"].get<std::string>().c_str());
}

int sign(const Arguments& a) {
    const fs::path dir = a.positional.at(0);
    const fs::path out = a.positional.at(1);
    const fs::path apps_file = a.options.at("--apps");
    const auto catalog_key = SigningKey::load(dir / "catalog.key");
    const auto source = read_json(apps_file);
    const auto base = fs::absolute(apps_file).parent_path();
    std::int64_t version = 0;
    const auto& version_text = a.options.at("--version");
    version = version_text == "now" ? static_cast<std::int64_t>(std::time(nullptr))
                                    : std::stoll(version_text);
    fs::create_directories(out / "packages");
    json apps = json::array();
    for (auto app : source.at("apps")) {
        // What is signed is measured here, from the very file that ships.
        const fs::path package = base / app.at("package").get<std::string>();
        const auto relative = "packages/" + package.filename().string();
        if (fs::absolute(package) != fs::absolute(out / relative))
            fs::copy_file(package, out / relative, fs::copy_options::overwrite_existing);
        app["package"] = relative;
        app["sizeBytes"] = fs::file_size(out / relative);
        app["sha256"] = kelo::sha256_of_file(out / relative).value();
        // Only deltas measured here are signed, never ones the input names.
        app.erase("deltas");
        const auto deltas = deltas_for(app, out, a.previous);
        if (!deltas.empty()) app["deltas"] = deltas;
        apps.push_back(std::move(app));
    }
    json doc{
        {"type", "catalog"},
        {"version", version},
        {"expires", expiry(a, 365)},
        {"downloadUrl", a.options.count("--download-url") != 0 ? a.options.at("--download-url")
                                                               : std::string(kDefaultDownloadUrl)},
        {"apps", apps}};
    if (const auto moved = a.options.find("--moved"); moved != a.options.end())
        doc["moved"] = {{"downloadUrl", moved->second}};
    const auto newest = newest_root(dir);
    for (std::int64_t v = 1; v <= newest; ++v) {
        const auto name = std::to_string(v) + ".json";
        write_json(out / "roots" / name, read_json(dir / "roots" / name));
    }
    // The newest root, for an engine to ship as the root it trusts.
    write_json(out / "root.json", read_json(dir / "roots" / (std::to_string(newest) + ".json")));
    write_json(out / "catalog.json", signed_envelope(doc, {&catalog_key}));
    std::printf("kelo-release: signed catalogue version %lld in %s\n",
                static_cast<long long>(version), out.c_str());
    Arguments fresh = a;
    fresh.options.erase("--expires");
    fresh.options.erase("--expires-days");
    if (const auto days = a.options.find("--timestamp-days"); days != a.options.end())
        fresh.options["--expires-days"] = days->second;
    write_timestamp(fresh, catalog_key, out);
    return 0;
}

int timestamp(const Arguments& a) {
    write_timestamp(a, SigningKey::load(fs::path(a.positional.at(0)) / "catalog.key"),
                    a.positional.at(1));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto a = parse(argc, argv);
        if (a.command == "keys" && a.positional.size() == 1) return make_keys(a);
        if (a.command == "rotate" && a.positional.size() == 1) return rotate(a);
        if (a.command == "sign" && a.positional.size() == 2) return sign(a);
        if (a.command == "timestamp" && a.positional.size() == 2) return timestamp(a);
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "kelo-release: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelo-release: %s\n", e.what());
        return 1;
    }
}

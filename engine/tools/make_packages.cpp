// Build step: makes the package archive of every app in the source list and writes the
// catalogue the engine reads, with each package's size and SHA-256.
//
//   make_packages APPS_JSON OUTPUT_FOLDER
//
// Package contents are generated from a fixed seed per app and version, so every build
// makes the same bytes. Most of each package is random and so does not compress: its size
// on disk reads like a real app's.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "release/package.hpp"
#include "release/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using kelo::PackageEntry;
using nlohmann::json;

class SplitMix64 {
  public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t state_;
};

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
}

std::string random_bytes(SplitMix64& rng, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const auto word = rng.next();
        for (std::size_t b = 0; b < 8 && i + b < size; ++b)
            bytes[i + b] = static_cast<char>((word >> (8 * b)) & 0xff);
    }
    return bytes;
}

std::string template_text(SplitMix64& rng, const std::string& name, std::size_t size) {
    static const char* kWords[] = {"heading", "body",     "caption", "table",  "quote",
                                   "list",    "footnote", "margin",  "column", "title"};
    std::string text;
    for (std::size_t line = 1; text.size() < size; ++line) {
        text += name + " template " + std::to_string(line) + ": ";
        for (int w = 0; w < 8; ++w) text += std::string(kWords[rng.next() % 10]) + " ";
        text += "\n";
    }
    return text;
}

// What the menu entry starts: says which app and version it is, notes the start in the
// user's state folder (so a start from the menu can be seen), and on a desktop shows the
// app's read-me in the desktop's own viewer.
std::string launcher_script(const std::string& id, const std::string& title) {
    return "#!/bin/sh\n"
           "# " +
           title +
           ": a stand-in build.\n"
           "here=$(dirname -- \"$(readlink -f -- \"$0\")\")\n"
           "echo \"" +
           title +
           " (stand-in build)\"\n"
           "state=\"${XDG_STATE_HOME:-$HOME/.local/state}/kelo-office\"\n"
           "mkdir -p -- \"$state\" && printf '%s %s\\n' \"$(date -u +%Y-%m-%dT%H:%M:%SZ)\" "
           "\"" +
           title + " started in $here\" >>\"$state/" + id +
           ".log\"\n"
           "if [ -n \"$DISPLAY$WAYLAND_DISPLAY\" ] && command -v xdg-open >/dev/null 2>&1; then\n"
           "    exec xdg-open \"$here/README.txt\"\n"
           "fi\n";
}

// The app's icon for the menu: its initial on a tile.
std::string icon_svg(const std::string& name) {
    const auto initial = name.substr(name.rfind(' ') + 1, 1);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
           "viewBox=\"0 0 64 64\"><rect width=\"64\" height=\"64\" rx=\"12\" "
           "fill=\"#1f5fa8\"/><text x=\"32\" y=\"44\" font-family=\"sans-serif\" "
           "font-size=\"36\" text-anchor=\"middle\" fill=\"#ffffff\">" +
           initial + "</text></svg>\n";
}

std::vector<PackageEntry> package_entries(const json& app) {
    const auto id = app.at("id").get<std::string>();
    const auto name = app.at("displayName").get<std::string>();
    const auto version = app.at("latestVersion").get<std::string>();
    const auto payload = app.at("payloadBytes").get<std::size_t>();
    SplitMix64 rng(fnv1a(id + "-" + version));
    const auto title = name + " " + version;
    return {
        {"kelo-" + id, PackageEntry::Kind::File, launcher_script(id, title),
         PackageEntry::Mode::Executable},
        {"share/icons/kelo-" + id + ".svg", PackageEntry::Kind::File, icon_svg(name),
         PackageEntry::Mode::Plain},
        {"README.txt", PackageEntry::Kind::File,
         title + "\n\nA stand-in build of " + name +
             ", installed by the stand-in engine of the Kelo Office Apps Installer.\n",
         PackageEntry::Mode::Plain},
        {"lib", PackageEntry::Kind::Folder, "", PackageEntry::Mode::Plain},
        {"lib/" + id + "-core.bin", PackageEntry::Kind::File, random_bytes(rng, payload),
         PackageEntry::Mode::Plain},
        {"share/templates/" + id + "-templates.txt", PackageEntry::Kind::File,
         template_text(rng, name, payload / 8), PackageEntry::Mode::Plain},
        {"share/version.txt", PackageEntry::Kind::File, version + "\n", PackageEntry::Mode::Plain},
    };
}

// Disk space the unpacked files take, in whole 4 KiB blocks.
std::int64_t installed_bytes(const std::vector<PackageEntry>& entries) {
    std::int64_t total = 0;
    for (const auto& e : entries)
        total += (static_cast<std::int64_t>(e.content.size()) + 4095) / 4096 * 4096;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_packages APPS_JSON OUTPUT_FOLDER\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        const auto source = json::parse(in);
        const fs::path out = argv[2];
        fs::create_directories(out / "packages");
        json apps = json::array();
        for (const auto& app : source.at("apps")) {
            const auto entries = package_entries(app);
            const auto relative = "packages/" + app.at("id").get<std::string>() + "-" +
                                  app.at("latestVersion").get<std::string>() + ".tar.gz";
            kelo::write_package(out / relative, entries);
            auto entry = app;
            entry.erase("payloadBytes");
            entry["package"] = relative;
            entry["sizeBytes"] = fs::file_size(out / relative);
            entry["requiredBytes"] = installed_bytes(entries);
            entry["sha256"] = kelo::sha256_of_file(out / relative).value();
            apps.push_back(std::move(entry));
        }
        std::ofstream catalog(out / "catalog.json");
        catalog << json{{"apps", apps}}.dump(2) << "\n";
        if (!catalog) throw std::runtime_error("cannot write the catalogue");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_packages: %s\n", e.what());
        return 1;
    }
    return 0;
}

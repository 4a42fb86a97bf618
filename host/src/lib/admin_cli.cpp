#include "admin_cli.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "identity.hpp"
#include "startup.hpp"

namespace kelo {

namespace {

// The apps of the suite, exactly as the engine names them.
constexpr std::array<std::string_view, 4> kApps = {"scribo", "tabulo", "vistro", "pagino"};

std::string app_list() {
    std::string list;
    for (std::string_view app : kApps) {
        if (!list.empty()) list += ", ";
        list += app;
    }
    return list;
}

std::optional<std::string> apps_error(const std::string& joined) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = joined.find(',', start);
        const std::string id = joined.substr(start, comma - start);
        // Letter for letter: "Scribo" is no more an app than "notepad" is.
        if (std::find(kApps.begin(), kApps.end(), id) == kApps.end())
            return "\"" + id + "\" is not an app (the apps are " + app_list() + ")";
        if (comma == std::string::npos) return std::nullopt;
        start = comma + 1;
    }
}

}  // namespace

InfoRequest info_request(std::span<const std::string> arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "/?") return InfoRequest::Help;
        if (argument == "--version") return InfoRequest::Version;
    }
    return InfoRequest::None;
}

std::string program_name(std::span<const std::string> arguments_with_path) {
    if (!arguments_with_path.empty()) {
        std::string name = std::filesystem::path(arguments_with_path.front()).filename().string();
        if (!name.empty()) return name;
    }
    return "KeloOffice";
}

std::string usage_text(std::string_view program) {
    const std::string p(program);
    return "Usage: " + p +
           " --silent install --apps ID[,ID...] [--install-dir DIR] [--source SOURCE]\n"
           "       " +
           p + " --silent update --apps ID[,ID...] [--source SOURCE]\n       " + p +
           " --silent uninstall --apps ID[,ID...]\n       " + p +
           " --help | --version\n"
           "\n"
           "Installs, updates or removes Kelo Office apps without opening a window.\n"
           "The silent switch may also be written /S, /s, /silent or /Silent.\n"
           "Without it, " +
           p +
           " opens the installer's window.\n"
           "\n"
           "Options:\n"
           "  --apps ID[,ID...]   the apps, joined with commas: " +
           app_list() +
           "\n"
           "  --install-dir DIR   where new apps are installed (default: the installer's own\n"
           "                      apps folder)\n"
           "  --source SOURCE     the release to install from: a folder or an https:// address\n"
           "\n"
           "Exit status: 0 every app succeeded; 1 an app failed or was cancelled (one line\n"
           "per app on standard error, with its error code); 2 bad usage, or the installer\n"
           "engine could not be started; 3 the installer engine is missing.\n";
}

std::string version_text() {
    // Appended in place: GCC 12 warns wrongly (-Warray-bounds) on the temporaries of a chain
    // of + when the standard headers come precompiled.
    std::string text(identity::kProductName);
    text.append(" ").append(identity::kVersion).append("\n");
    return text;
}

std::optional<std::string> silent_usage_error(std::span<const std::string> arguments) {
    std::vector<std::string> rest;
    for (const std::string& argument : arguments)
        if (!is_silent_switch(argument)) rest.push_back(argument);
    if (rest.empty()) return "no action given (install, update or uninstall)";
    static const std::map<std::string, std::set<std::string>> kActions = {
        {"install", {"--apps", "--install-dir", "--source"}},
        {"update", {"--apps", "--source"}},
        {"uninstall", {"--apps"}},
    };
    const auto action = kActions.find(rest.front());
    if (action == kActions.end())
        return "unknown action \"" + rest.front() + "\" (install, update or uninstall)";
    std::map<std::string, std::string> options;
    for (std::size_t i = 1; i < rest.size(); i += 2) {
        const std::string& name = rest[i];
        if (action->second.count(name) == 0)
            return "unknown option \"" + name + "\" for " + action->first;
        if (i + 1 >= rest.size() || rest[i + 1].empty()) return "option " + name + " needs a value";
        if (!options.emplace(name, rest[i + 1]).second) return "option " + name + " given twice";
    }
    const auto apps = options.find("--apps");
    if (apps == options.end()) return "--apps is required";
    return apps_error(apps->second);
}

}  // namespace kelo

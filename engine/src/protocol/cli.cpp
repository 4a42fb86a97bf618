/*
 * Turns the argument list into a Command or a UsageError, and prints nothing itself.
 * parse_command_line takes the silent switches out and hands what is left to one of two grammars,
 * parse_silent or parse_protocol. Both take the verb from the first argument and the option pairs
 * from read_options, and both end an install, update or uninstall in finish_run. A helper reports
 * a mistake as a plain string in its variant, and the calling parser wraps it with the mode and,
 * where known, the action.
 */
#include "protocol/cli.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "release/catalog.hpp"

namespace kelo {

namespace {

struct Parsed {
    std::string verb;
    std::map<std::string, std::string> options;
};

// Reads "--name value" pairs; every option at most once and only the allowed ones.
std::variant<Parsed, std::string> read_options(const std::vector<std::string>& args,
                                               const std::set<std::string>& allowed) {
    // The list must not be empty: front() has no check of its own, and both parsers return on an
    // empty list before they call this.
    Parsed parsed;
    parsed.verb = args.front();
    // Steps by two, a name and then its value: for {"run", "--apps", "scribo"}, i = 1 takes the
    // pair and i = 3 ends the loop. A value is not examined, so in "--apps --source" the second
    // word becomes the value of --apps.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const auto& name = args[i];
        if (allowed.count(name) == 0) return "unknown option \"" + name + "\" for " + parsed.verb;
        if (i + 1 >= args.size()) return "option " + name + " needs a value";
        if (args[i + 1].empty()) return "option " + name + " needs a value";
        // emplace leaves the first value in place and returns false for a repeated name, so a
        // second value is reported instead of silently winning or losing.
        if (!parsed.options.emplace(name, args[i + 1]).second)
            return "option " + name + " given twice";
    }
    return parsed;
}

// Splits at commas and keeps the order in which ids first appear, dropping repeats:
// "scribo,tabulo,scribo" gives scribo, tabulo. The first invalid id ends the whole list with an
// error that quotes it.
std::variant<std::vector<std::string>, std::string> app_list(const std::string& joined) {
    std::vector<std::string> apps;
    std::size_t start = 0;
    // With "<=" an empty piece after a trailing comma is checked too: in "scribo," the second turn
    // starts at 7, the string's size, where substr still gives "". Without a trailing comma, end +
    // 1 lies past the size and ends the loop.
    while (start <= joined.size()) {
        auto end = joined.find(',', start);
        if (end == std::string::npos) end = joined.size();
        const auto id = joined.substr(start, end - start);
        if (!is_valid_app_id(id)) return "\"" + id + "\" is not an app id";
        if (std::find(apps.begin(), apps.end(), id) == apps.end()) apps.push_back(id);
        start = end + 1;
    }
    return apps;
}

// Letter case counts, so "Install" is no action. The caller words the error, since silent mode
// calls the unknown name a command and the protocol calls it an action.
std::optional<Action> action_named(std::string_view name) {
    if (name == "install") return Action::Install;
    if (name == "update") return Action::Update;
    if (name == "uninstall") return Action::Uninstall;
    return std::nullopt;
}

// The part of a run that both modes share. The caller must have set command.run.action first,
// because the errors here carry it. Which options are allowed was settled by read_options, so
// --install-dir is simply copied when present.
std::variant<Command, UsageError> finish_run(Command command, const Parsed& parsed, Mode mode) {
    const auto apps = parsed.options.find("--apps");
    if (apps == parsed.options.end())
        return UsageError{mode, "--apps is required", command.run.action};
    auto list = app_list(apps->second);
    if (auto* error = std::get_if<std::string>(&list))
        return UsageError{mode, *error, command.run.action};
    command.run.apps = std::get<std::vector<std::string>>(std::move(list));
    if (const auto dir = parsed.options.find("--install-dir"); dir != parsed.options.end())
        command.run.installDir = dir->second;
    return command;
}

std::variant<Command, UsageError> parse_silent(const std::vector<std::string>& args) {
    constexpr Mode mode = Mode::Silent;
    if (args.empty()) return UsageError{mode, "no command given", std::nullopt};
    // Help is answered before the options are read, so anything after it on the line is ignored.
    if (args.front() == "--help" || args.front() == "help")
        return Command{mode, Verb::Help, {}, {}, {}};
    const auto action = action_named(args.front());
    if (!action) return UsageError{mode, "unknown command \"" + args.front() + "\"", std::nullopt};
    std::set<std::string> allowed{"--apps"};
    // Uninstall accepts only --apps; a folder or a source given with it ends as an unknown option
    // instead of being ignored.
    if (*action != Action::Uninstall) {
        allowed.insert("--install-dir");
        allowed.insert("--source");
    }
    auto parsed = read_options(args, allowed);
    if (auto* error = std::get_if<std::string>(&parsed)) return UsageError{mode, *error, action};
    Command command{mode, Verb::Run, {}, {}, {}};
    command.run.action = *action;
    const auto& options = std::get<Parsed>(parsed).options;
    if (const auto source = options.find("--source"); source != options.end())
        command.source = source->second;
    return finish_run(std::move(command), std::get<Parsed>(parsed), mode);
}

std::variant<Command, UsageError> parse_protocol(const std::vector<std::string>& args) {
    constexpr Mode mode = Mode::Protocol;
    if (args.empty()) return UsageError{mode, "no verb given", std::nullopt};
    const auto& verb = args.front();
    if (verb == "--help" || verb == "help") return Command{mode, Verb::Help, {}, {}, {}};
    // Each verb with the options it may have. An empty set makes any further argument an error. A
    // new option needs an entry here and also code in the switch below that copies it into the
    // command, or it would be accepted without effect.
    static const std::map<std::string, std::pair<Verb, std::set<std::string>>> kVerbs{
        {"hello", {Verb::Hello, {}}},
        {"check-updates", {Verb::CheckUpdates, {"--apps"}}},
        {"run", {Verb::Run, {"--action", "--apps", "--install-dir"}}},
        {"disk-free", {Verb::DiskFree, {"--path"}}},
        {"export-logs", {Verb::ExportLogs, {}}},
    };
    const auto known = kVerbs.find(verb);
    if (known == kVerbs.end())
        return UsageError{mode, "unknown verb \"" + verb + "\"", std::nullopt};
    auto parsed = read_options(args, known->second.second);
    std::optional<Action> action;
    if (const auto* p = std::get_if<Parsed>(&parsed); p && verb == "run") {
        if (const auto a = p->options.find("--action"); a != p->options.end())
            action = action_named(a->second);
    }
    if (auto* error = std::get_if<std::string>(&parsed)) return UsageError{mode, *error, action};
    const auto& options = std::get<Parsed>(parsed).options;
    Command command{mode, known->second.first, {}, {}, {}};
    switch (command.verb) {
        case Verb::Run: {
            const auto a = options.find("--action");
            // A missing --action and an unknown one get separate messages: by this point `action`
            // is empty in both cases, and only the lookup in the options tells them apart.
            if (a == options.end()) return UsageError{mode, "--action is required", std::nullopt};
            if (!action)
                return UsageError{mode, "unknown action \"" + a->second + "\"", std::nullopt};
            command.run.action = *action;
            return finish_run(std::move(command), std::get<Parsed>(parsed), mode);
        }
        case Verb::CheckUpdates: {
            // --apps is optional here: without it run.apps stays empty and the command is still
            // valid, whereas finish_run refuses a run without it.
            if (const auto apps = options.find("--apps"); apps != options.end()) {
                auto list = app_list(apps->second);
                if (auto* error = std::get_if<std::string>(&list))
                    return UsageError{mode, *error, std::nullopt};
                command.run.apps = std::get<std::vector<std::string>>(std::move(list));
            }
            return command;
        }
        case Verb::DiskFree: {
            const auto path = options.find("--path");
            if (path == options.end()) return UsageError{mode, "--path is required", std::nullopt};
            command.path = path->second;
            return command;
        }
        // Reached by hello and export-logs, whose option sets are empty, so there is nothing to
        // copy. Help has returned before the table was consulted.
        default:
            return command;
    }
}

}  // namespace

bool is_silent_switch(std::string_view argument) {
    static constexpr std::array<std::string_view, 5> kSwitches{"/S", "/s", "/silent", "/Silent",
                                                               "--silent"};
    // Whole arguments are compared, so "/SILENT" or "--silent=1" is no switch and goes on to the
    // parser as an ordinary argument.
    return std::find(kSwitches.begin(), kSwitches.end(), argument) != kSwitches.end();
}

// The mode has to be known before the verb is read, as the switch may come last: "install --apps
// scribo /S" leaves {install, --apps, scribo} for parse_silent. The other arguments keep their
// order, on which the name and value pairs depend.
std::variant<Command, UsageError> parse_command_line(const std::vector<std::string>& arguments) {
    std::vector<std::string> rest;
    bool silent = false;
    for (const auto& argument : arguments) {
        if (is_silent_switch(argument)) {
            silent = true;
        } else {
            rest.push_back(argument);
        }
    }
    return silent ? parse_silent(rest) : parse_protocol(rest);
}

// Written by hand, not generated from the tables above: a change to kVerbs, kSwitches or the
// options of silent mode has to be repeated here.
std::string usage_text() {
    return R"(Usage: KeloOfficeInstaller VERB [OPTIONS]

Verbs used by the installer window (one JSON record per line on standard output):
  hello
  check-updates [--apps ID[,ID...]]
  run --action install|update|uninstall --apps ID[,ID...] [--install-dir DIR]
  disk-free --path DIR
  export-logs

Silent mode (a switch /S, /s, /silent, /Silent or --silent anywhere on the line):
  KeloOfficeInstaller --silent install --apps ID[,ID...] [--install-dir DIR] [--source SRC]
  KeloOfficeInstaller --silent update --apps ID[,ID...] [--install-dir DIR] [--source SRC]
  KeloOfficeInstaller --silent uninstall --apps ID[,ID...]
  Exit status: 0 success, 1 an app failed, 2 bad usage. Details go to the log.

Apps of the suite: scribo, tabulo, vistro, pagino.

Environment:
  KELO_ENGINE_HOME     data folder: state, download cache, logs, default install
                       location (default ~/.local/share/kelo-office-installer)
  KELO_ENGINE_SOURCE   the release to install from: a folder, an https:// address, or
                       an http:// address on this computer (default: the release
                       shipped beside the engine); --source in silent mode
  KELO_ENGINE_CATALOG  an unsigned local catalogue file instead of a release (testing)
  KELO_ENGINE_RATE     download pace in bytes per second
  KELO_ENGINE_STALL_SECONDS  a download with no byte for this long is retried (30)
)";
}

}  // namespace kelo

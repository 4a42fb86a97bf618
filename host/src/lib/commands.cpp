#include "commands.hpp"

#include <exception>
#include <stdexcept>
#include <thread>

namespace kelo {

using nlohmann::json;

const std::vector<CommandSpec>& command_table() {
    using enum ArgType;
    using enum Presence;
    using enum Grant;
    using enum Dispatch;
    static const std::vector<CommandSpec> table = {
        // The host's own commands.
        {"engine_run",
         Allowed,
         Worker,
         {{"args", StringList, Required}, {"onEvent", Channel, Required}}},
        {"engine_respond",
         Allowed,
         Worker,
         {{"id", String, Required}, {"answer", String, Required}}},
        {"engine_cancel", Allowed, Worker, {{"app", StringOrNull, Optional}}},
        {"open_app", Allowed, Worker, {{"path", String, Required}}},
        {"quit_app", Allowed, MainThread, {}},
        // A status for screen readers, spoken by the platform's own channel.
        {"announce", Allowed, MainThread, {{"text", String, Required}}},
        // Shell facilities the page uses.
        {"opener:open", Allowed, MainThread, {{"url", String, Required}}},
        {"dialog:open",
         Allowed,
         MainThread,
         {{"directory", Bool, Optional},
          {"multiple", Bool, Optional},
          {"title", StringOrNull, Optional},
          {"defaultPath", StringOrNull, Optional}}},
        // Harmless queries.
        {"app:name", Allowed, MainThread, {}},
        {"app:version", Allowed, MainThread, {}},
        {"app:identifier", Allowed, MainThread, {}},
        {"window:title", Allowed, MainThread, {}},
        {"window:inner_size", Allowed, MainThread, {}},
        {"window:is_visible", Allowed, MainThread, {}},
        // Shell operations the page may not use: window changes, processes, files.
        {"window:close", Refused, MainThread, {}},
        {"window:destroy", Refused, MainThread, {}},
        {"window:hide", Refused, MainThread, {}},
        {"window:minimize", Refused, MainThread, {}},
        {"window:maximize", Refused, MainThread, {}},
        {"window:set_size", Refused, MainThread, {}},
        {"window:set_position", Refused, MainThread, {}},
        {"window:set_resizable", Refused, MainThread, {}},
        {"window:set_fullscreen", Refused, MainThread, {}},
        {"window:set_title", Refused, MainThread, {}},
        {"shell:execute", Refused, MainThread, {}},
        {"process:spawn", Refused, MainThread, {}},
        {"fs:write_file", Refused, MainThread, {}},
    };
    return table;
}

void run_on_new_thread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

namespace {

bool matches(ArgType type, const json& value) {
    switch (type) {
        case ArgType::String:
            return value.is_string();
        case ArgType::StringOrNull:
            return value.is_string() || value.is_null();
        case ArgType::Bool:
            return value.is_boolean();
        case ArgType::StringList:
            if (!value.is_array()) return false;
            for (const json& item : value) {
                if (!item.is_string()) return false;
            }
            return true;
        case ArgType::Channel: {
            if (!value.is_object() || value.size() != 1) return false;
            auto it = value.find(kChannelKey);
            return it != value.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0;
        }
    }
    return false;
}

std::string_view type_text(ArgType type) {
    switch (type) {
        case ArgType::String:
            return "a string";
        case ArgType::StringOrNull:
            return "a string or null";
        case ArgType::Bool:
            return "a boolean";
        case ArgType::StringList:
            return "a list of strings";
        case ArgType::Channel:
            return "a Channel";
    }
    return "";
}

}  // namespace

std::optional<std::string> check_arguments(const CommandSpec& spec, const json& args) {
    const std::string prefix = "invalid arguments for command " + std::string(spec.name) + ": ";
    if (!args.is_object() && !args.is_null())
        return prefix + "expected an object of named arguments";
    for (const ArgSpec& arg : spec.args) {
        const bool present = args.is_object() && args.contains(arg.name);
        if (!present) {
            if (arg.presence == Presence::Required) {
                return prefix + "missing argument \"" + std::string(arg.name) + "\"";
            }
            continue;
        }
        if (!matches(arg.type, args.at(arg.name))) {
            return prefix + "argument \"" + std::string(arg.name) + "\" must be " +
                   std::string(type_text(arg.type));
        }
    }
    return std::nullopt;
}

std::uint64_t channel_id(const json& value) { return value.at(kChannelKey).get<std::uint64_t>(); }

CommandRegistry::CommandRegistry(WorkerRunner run_on_worker)
    : run_on_worker_(std::move(run_on_worker)) {
    for (const CommandSpec& spec : command_table()) entries_.push_back({&spec, nullptr});
}

const CommandRegistry::Entry* CommandRegistry::find(std::string_view name) const {
    for (const Entry& entry : entries_) {
        if (entry.spec->name == name) return &entry;
    }
    return nullptr;
}

void CommandRegistry::bind(std::string_view name, Handler handler) {
    for (Entry& entry : entries_) {
        if (entry.spec->name == name) {
            if (entry.spec->grant != Grant::Allowed) {
                throw std::logic_error("handler bound to a refused command: " + std::string(name));
            }
            entry.handler = std::move(handler);
            return;
        }
    }
    throw std::logic_error("handler bound to an unknown command: " + std::string(name));
}

void CommandRegistry::check_complete() const {
    for (const Entry& entry : entries_) {
        if (entry.spec->grant == Grant::Allowed && !entry.handler) {
            throw std::logic_error("no handler for command " + std::string(entry.spec->name));
        }
    }
}

const CommandRegistry::Entry* CommandRegistry::callable(std::string_view name,
                                                        Caller& caller) const {
    const Entry* entry = find(name);
    if (entry == nullptr) {
        caller.reply(Failure{"unknown command: " + std::string(name)});
        return nullptr;
    }
    if (entry->spec->grant != Grant::Allowed || !entry->handler) {
        caller.reply(Failure{"command " + std::string(name) +
                             " is not allowed: the page has no grant for it"});
        return nullptr;
    }
    return entry;
}

void CommandRegistry::refuse_arguments(std::string_view name, std::string_view problem,
                                       std::shared_ptr<Caller> caller) const {
    if (callable(name, *caller) == nullptr) return;
    caller->reply(Failure{"invalid arguments for command " + std::string(name) + ": " +
                          std::string(problem)});
}

void CommandRegistry::invoke(std::string_view name, const json& args,
                             std::shared_ptr<Caller> caller) const {
    const Entry* entry = callable(name, *caller);
    if (entry == nullptr) return;
    if (std::optional<std::string> problem = check_arguments(*entry->spec, args)) {
        caller->reply(Failure{*problem});
        return;
    }
    auto run = [handler = entry->handler, args, caller] {
        try {
            handler(args, caller);
        } catch (const std::exception& error) {
            caller->reply(Failure{error.what()});
        }
    };
    if (entry->spec->dispatch == Dispatch::MainThread) {
        run();
    } else {
        try {
            run_on_worker_(std::move(run));
        } catch (const std::exception& error) {
            caller->reply(Failure{std::string("cannot start a worker thread: ") + error.what()});
        }
    }
}

}  // namespace kelo

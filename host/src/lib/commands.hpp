#pragma once
// The page's commands: one table of names, named arguments and grants, and
// the registry that validates a call before any handler runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_output.hpp"
#include "result.hpp"

namespace kelo {

enum class ArgType {
    String,
    StringList,
    Channel,       // {"__KELO_CHANNEL__": id}, made by the page's Channel class
    StringOrNull,  // absent counts as null when the argument is optional
    Bool,
};

enum class Presence { Required, Optional };

struct ArgSpec {
    std::string_view name;
    ArgType type;
    Presence presence;
};

enum class Grant { Allowed, Refused };

enum class Dispatch {
    MainThread,  // window work and quick queries
    Worker,      // anything that may block: process starts, pipe writes, engine runs
};

struct CommandSpec {
    std::string_view name;
    Grant grant;
    Dispatch dispatch;
    std::vector<ArgSpec> args;
};

// The grants table: every command the page may name, and whether it may call it.
[[nodiscard]] const std::vector<CommandSpec>& command_table();

inline constexpr std::string_view kChannelKey = "__KELO_CHANNEL__";

using CommandResult = Result<nlohmann::json>;

// The page that made a call: where its answer and its channel messages go.
class Caller {
  public:
    virtual ~Caller() = default;
    // Thread-safe; called at most once per call (quit_app never answers).
    virtual void reply(CommandResult result) = 0;
    // A sink for the page's channel `id`; thread-safe.
    [[nodiscard]] virtual std::shared_ptr<RecordSink> channel(std::uint64_t id) = 0;
};

using Handler = std::function<void(const nlohmann::json& args, std::shared_ptr<Caller> caller)>;
using WorkerRunner = std::function<void(std::function<void()>)>;

// Runs a task on a thread of its own; engine runs and control-line writes
// block, and any number of them may be in progress at once.
void run_on_new_thread(std::function<void()> task);

// nullopt when `args` matches the command's named arguments, else the text.
[[nodiscard]] std::optional<std::string> check_arguments(const CommandSpec& spec,
                                                         const nlohmann::json& args);

// Reads a Channel argument (after check_arguments accepted it).
[[nodiscard]] std::uint64_t channel_id(const nlohmann::json& value);

class CommandRegistry {
  public:
    explicit CommandRegistry(WorkerRunner run_on_worker = run_on_new_thread);

    void bind(std::string_view name, Handler handler);
    // Throws std::logic_error naming an allowed command that has no handler.
    void check_complete() const;

    // Called on the main thread. Unknown names, refused commands and bad
    // arguments are answered at once, before any handler runs.
    void invoke(std::string_view name, const nlohmann::json& args,
                std::shared_ptr<Caller> caller) const;

    // For arguments that could not be read: the name is checked as by
    // invoke, then the call fails with "invalid arguments for command
    // <name>: " + problem.
    void refuse_arguments(std::string_view name, std::string_view problem,
                          std::shared_ptr<Caller> caller) const;

  private:
    struct Entry {
        const CommandSpec* spec;
        Handler handler;
    };
    [[nodiscard]] const Entry* find(std::string_view name) const;
    // The entry when the page may call `name`; otherwise answers the caller.
    [[nodiscard]] const Entry* callable(std::string_view name, Caller& caller) const;

    WorkerRunner run_on_worker_;
    std::vector<Entry> entries_;
};

}  // namespace kelo

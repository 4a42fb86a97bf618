#include "host_commands.hpp"

#include <atomic>

#include "identity.hpp"
#include "platform.hpp"
#include "text.hpp"

namespace kelo {

using nlohmann::json;

namespace {

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool has_blank_or_control(std::string_view text) {
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return true;
    }
    // Non-ASCII blanks (no-break space, line separator, …) and C1 controls.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        std::string_view one = text.substr(i, next - i);
        if (trim_unicode_whitespace(one).empty()) return true;
        if (one.size() == 2 && static_cast<unsigned char>(one[0]) == 0xC2 &&
            static_cast<unsigned char>(one[1]) < 0xA0) {
            return true;  // U+0080..U+009F
        }
        i = next;
    }
    return false;
}

void answer(Caller& caller, const Status& status) {
    if (status.ok()) {
        caller.reply(json(nullptr));
    } else {
        caller.reply(Failure{status.error()});
    }
}

std::optional<std::string> optional_string(const json& args, std::string_view name) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

// Passes the answer on and marks the one file dialog as closed first.
class DialogCaller final : public Caller {
  public:
    DialogCaller(std::shared_ptr<Caller> caller, std::shared_ptr<std::atomic<bool>> open)
        : caller_(std::move(caller)), open_(std::move(open)) {}
    void reply(CommandResult result) override {
        open_->store(false);
        caller_->reply(std::move(result));
    }
    std::shared_ptr<RecordSink> channel(std::uint64_t id) override { return caller_->channel(id); }

  private:
    std::shared_ptr<Caller> caller_;
    std::shared_ptr<std::atomic<bool>> open_;
};

bool optional_bool(const json& args, std::string_view name) {
    if (!args.is_object()) return false;
    auto it = args.find(name);
    return it != args.end() && it->get<bool>();
}

}  // namespace

bool is_openable_address(std::string_view url) {
    if (!is_valid_utf8(url) || has_blank_or_control(url)) return false;
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (url.substr(0, prefix.size()) != prefix) continue;
        // One word character right after the prefix, then at least one more character.
        return url.size() >= prefix.size() + 2 && is_word_char(url[prefix.size()]);
    }
    return false;
}

Status open_app(std::string_view path) {
    Status started = platform::launch_file_manager(path);
    if (started.ok()) return {};
    return Failure{"failed to open app at " + std::string(path) + ": " + started.error()};
}

void bind_host_commands(CommandRegistry& registry, std::shared_ptr<EngineState> state,
                        EngineLocator locate, ShellActions& shell) {
    registry.bind("engine_run", [state, locate](const json& args, std::shared_ptr<Caller> caller) {
        auto strings = args.at("args").get<std::vector<std::string>>();
        std::shared_ptr<RecordSink> sink = caller->channel(channel_id(args.at("onEvent")));
        answer(*caller, engine_run(*state, locate, strings, std::move(sink)));
    });
    registry.bind("engine_respond", [state](const json& args, std::shared_ptr<Caller> caller) {
        answer(*caller, engine_respond(*state, args.at("id").get<std::string>(),
                                       args.at("answer").get<std::string>()));
    });
    registry.bind("engine_cancel", [state](const json& args, std::shared_ptr<Caller> caller) {
        answer(*caller, engine_cancel(*state, optional_string(args, "app")));
    });
    registry.bind("open_app", [](const json& args, std::shared_ptr<Caller> caller) {
        answer(*caller, open_app(args.at("path").get<std::string>()));
    });
    // Never answers: the application ends.
    registry.bind("quit_app", [&shell](const json&, std::shared_ptr<Caller>) { shell.quit(); });

    registry.bind("opener:open", [&shell](const json& args, std::shared_ptr<Caller> caller) {
        std::string url = args.at("url").get<std::string>();
        if (!is_openable_address(url)) {
            caller->reply(
                Failure{"opener refused the address: only mailto:, tel:, http: and "
                        "https: addresses are allowed"});
            return;
        }
        shell.open_address(url, std::move(caller));
    });
    // One chooser at a time: a second one would stack another modal dialog.
    auto dialog_open = std::make_shared<std::atomic<bool>>(false);
    registry.bind("dialog:open",
                  [&shell, dialog_open](const json& args, std::shared_ptr<Caller> caller) {
                      if (dialog_open->exchange(true)) {
                          caller->reply(Failure{std::string(kDialogAlreadyOpen)});
                          return;
                      }
                      caller = std::make_shared<DialogCaller>(std::move(caller), dialog_open);
                      FolderDialogOptions options{
                          optional_bool(args, "directory"), optional_bool(args, "multiple"),
                          optional_string(args, "title"), optional_string(args, "defaultPath")};
                      shell.pick_path(options, std::move(caller));
                  });

    auto constant = [&registry](std::string_view name, std::string_view value) {
        registry.bind(name, [value](const json&, std::shared_ptr<Caller> caller) {
            caller->reply(json(value));
        });
    };
    constant("app:name", identity::kProductName);
    constant("app:version", identity::kVersion);
    constant("app:identifier", identity::kIdentifier);
    registry.bind("window:title", [&shell](const json&, std::shared_ptr<Caller> caller) {
        caller->reply(json(shell.window_title()));
    });
    registry.bind("window:inner_size", [&shell](const json&, std::shared_ptr<Caller> caller) {
        caller->reply(shell.inner_size());
    });
    registry.bind("window:is_visible", [&shell](const json&, std::shared_ptr<Caller> caller) {
        caller->reply(json(shell.is_visible()));
    });
}

}  // namespace kelo

#include "host_commands.hpp"

#include <atomic>
#include <utility>

#include "identity.hpp"
#include "platform.hpp"
#include "text.hpp"

namespace kelo {

using nlohmann::json;

namespace {

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One code point of valid UTF-8 text starting at `i`.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& next) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    next = i + length;
    return value;
}

// Characters that show nothing or turn the text around it (format characters, fillers,
// tags): an address holding one can look like another address.
bool is_invisible_or_bidi(char32_t c) {
    constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD},    // soft hyphen
        {0x034F, 0x034F},    // combining grapheme joiner
        {0x061C, 0x061C},    // Arabic letter mark
        {0x115F, 0x1160},    // Hangul fillers
        {0x17B4, 0x17B5},    // Khmer inherent vowels
        {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
        {0x200B, 0x200F},    // zero-width space, joiners, left-to-right and right-to-left marks
        {0x202A, 0x202E},    // direction embeddings and overrides
        {0x2060, 0x206F},    // word joiner, invisible operators, direction isolates
        {0x3164, 0x3164},    // Hangul filler
        {0xFE00, 0xFE0F},    // variation selectors
        {0xFEFF, 0xFEFF},    // zero-width no-break space
        {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
        {0xFFF0, 0xFFFB},    // interlinear annotation controls
        {0x1D173, 0x1D17A},  // musical formatting characters
        {0xE0000, 0xE0FFF},  // tags and variation selectors supplement
    };
    for (const auto& [first, last] : kRanges)
        if (c >= first && c <= last) return true;
    return false;
}

bool has_blank_control_or_invisible(std::string_view text) {
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return true;
    }
    // Non-ASCII blanks (no-break space, line separator, …), C1 controls, and characters
    // that hide or reorder what the user sees.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const char32_t c = code_point_at(text, i, next);
        if (trim_unicode_whitespace(text.substr(i, next - i)).empty()) return true;
        if ((c >= 0x80 && c <= 0x9F) || is_invisible_or_bidi(c)) return true;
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
    if (!is_valid_utf8(url) || has_blank_control_or_invisible(url)) return false;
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
                        EngineLocator locate, ShellActions& shell,
                        std::shared_ptr<EarlyHello> early_hello) {
    registry.bind("engine_run", [state, locate, early_hello](const json& args,
                                                             std::shared_ptr<Caller> caller) {
        auto strings = args.at("args").get<std::vector<std::string>>();
        std::shared_ptr<RecordSink> sink = caller->channel(channel_id(args.at("onEvent")));
        if (early_hello) {
            if (std::optional<Status> taken = early_hello->take(strings, sink)) {
                answer(*caller, *taken);
                return;
            }
        }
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

    registry.bind("announce", [&shell](const json& args, std::shared_ptr<Caller> caller) {
        const std::string text = args.at("text").get<std::string>();
        const std::string_view spoken = trim_unicode_whitespace(text);
        if (!spoken.empty()) shell.announce(std::string(spoken));
        caller->reply(json(nullptr));
    });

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

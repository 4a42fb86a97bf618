#pragma once
// Binds every allowed command of the table to its handler.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "early_hello.hpp"
#include "engine_bridge.hpp"

namespace kelo {

struct FolderDialogOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
};

// What the window shell provides; every call comes on the main thread.
class ShellActions {
  public:
    virtual ~ShellActions() = default;
    virtual void quit() = 0;
    // Opens an address already checked by is_openable_address.
    virtual void open_address(const std::string& url, std::shared_ptr<Caller> caller) = 0;
    // Replies with the chosen path (a list when multiple), or null when cancelled.
    virtual void pick_path(const FolderDialogOptions& options, std::shared_ptr<Caller> caller) = 0;
    [[nodiscard]] virtual std::string window_title() = 0;
    [[nodiscard]] virtual nlohmann::json inner_size() = 0;  // {"width":…, "height":…}
    [[nodiscard]] virtual bool is_visible() = 0;
    // Hands a status to the screen reader as the window's own announcement,
    // where the web view's live regions do not reach it.
    virtual void announce(const std::string& text) = 0;
};

// The opener takes only e-mail, telephone and web addresses matching
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ as a whole, valid UTF-8, without
// control characters or blanks anywhere.
[[nodiscard]] bool is_openable_address(std::string_view url);

// dialog:open while its chooser is still open.
inline constexpr std::string_view kDialogAlreadyOpen =
    "a file dialog is already open: answer it first";

// open_app's failure text: "failed to open app at " + path + ": " + cause.
[[nodiscard]] Status open_app(std::string_view path);

// `early_hello`, when given, answers the page's first ["hello"] run.
void bind_host_commands(CommandRegistry& registry, std::shared_ptr<EngineState> state,
                        EngineLocator locate, ShellActions& shell,
                        std::shared_ptr<EarlyHello> early_hello = nullptr);

}  // namespace kelo

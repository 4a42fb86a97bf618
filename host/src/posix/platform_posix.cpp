// Linux facts and actions: /proc/self/exe, SIGPIPE, and opening an app or a
// file as the desktop does (GIO: an app's menu entry is started, anything else
// goes to the default program for its type).

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "../lib/platform.hpp"
#include "../lib/process.hpp"

namespace kelo::platform {

std::string_view engine_file_name() { return "KeloOfficeInstaller"; }

Result<std::filesystem::path> current_executable_path() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Failure{error.message()};
    return exe;
}

void prepare_process() {
    // A control line to an engine that has gone must fail with EPIPE
    // ("Broken pipe") instead of ending the host.
    ::signal(SIGPIPE, SIG_IGN);
}

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct TextFree {
    void operator()(char* text) const { g_free(text); }
};

bool is_desktop_entry(std::string_view path) {
    constexpr std::string_view kSuffix = ".desktop";
    std::error_code ignored;
    return path.size() > kSuffix.size() && path.substr(path.size() - kSuffix.size()) == kSuffix &&
           std::filesystem::is_regular_file(std::filesystem::path(path), ignored);
}

}  // namespace

Status launch_file_manager(std::string_view path) {
    // A relative or empty path would be taken from the host's own working
    // folder, which means nothing to the page.
    if (path.empty() || path.front() != '/') return Failure{"not an absolute path"};
    const std::string local(path);
    GError* raw = nullptr;
    if (is_desktop_entry(path)) {
        // An app's menu entry: started as the desktop's menu starts it, by its
        // own command, with no file handed to it.
        ObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(local.c_str()));
        if (!app) return Failure{"not a desktop entry that can be started"};
        if (g_app_info_launch(G_APP_INFO(app.get()), nullptr, nullptr, &raw)) return {};
    } else {
        // Anything else goes to the desktop's default program for its type, as
        // a file:// URI, which no program can read as one of its options.
        ObjectPtr<GFile> file(g_file_new_for_path(local.c_str()));
        std::unique_ptr<char, TextFree> uri(g_file_get_uri(file.get()));
        if (g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) return {};
    }
    ErrorPtr error(raw);
    // The handing over failed (no program for that type, say): the page shows why.
    return Failure{error ? error->message : "the desktop could not open it"};
}

}  // namespace kelo::platform

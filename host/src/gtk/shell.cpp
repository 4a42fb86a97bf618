#include "shell.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../lib/identity.hpp"
#include "../lib/startup.hpp"
#include "../lib/window_fit.hpp"
#include "../posix/locale_languages.hpp"
#include "build_config.hpp"

namespace kelo::gtk {

using nlohmann::json;

namespace {

// A lazily decompressing stream over an embedded file; nothing is unpacked
// before WebKit reads it, and nothing stays unpacked after.
GInputStream* open_embedded(const EmbeddedFile& file) {
    GObjectPtr<GInputStream> packed(g_memory_input_stream_new_from_data(
        file.data, static_cast<gssize>(file.compressed_size), nullptr));
    GObjectPtr<GZlibDecompressor> inflater(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB));
    return g_converter_input_stream_new(packed.get(), G_CONVERTER(inflater.get()));
}

SoupMessageHeaders* response_headers(std::string_view content_type) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // WebKit ignores a separately set content type once headers are given.
    soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(identity::kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    return headers;
}

std::string data_directory(const char* base) {
    return std::string(base) + "/" + std::string(identity::kIdentifier);
}

// The page follows the user's languages (navigator.languages). WebKit on its
// own takes the language from the process locale, and only when that locale
// is installed, and never reads LANGUAGE: under LANG=ta_IN.UTF-8 LANGUAGE=ta
// without the Tamil locale generated it reported "en-US". So the list GLib
// reads from LANGUAGE, LC_ALL, LC_MESSAGES and LANG is handed to it instead.
void prefer_user_languages(WebKitWebContext* context) {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
        names.emplace_back(*name);
    }
    const std::vector<std::string> tags = language_tags_from_locale_names(names);
    if (tags.empty()) return;  // the C locale: WebKit's own default
    std::vector<const gchar*> list;
    for (const std::string& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

constexpr Size kWantedSize{identity::kWindowWidth, identity::kWindowHeight};

Area area_of(const GdkRectangle& rectangle) {
    return {rectangle.x, rectangle.y, rectangle.width, rectangle.height};
}

// The work area of the monitor a new window opens on: GTK centres a new
// window on the monitor under the pointer.
Area work_area_under_pointer() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return {0, 0, kWantedSize.width, kWantedSize.height};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return area_of(area);
}

}  // namespace

Shell::Shell(ShellOptions options, std::shared_ptr<EarlyHello> early_hello)
    : options_(std::move(options)), engine_state_(std::make_shared<EngineState>()) {
    if (options_.page == nullptr) throw std::runtime_error("no page assets");
    bind_host_commands(registry_, engine_state_, options_.locate_engine, *this,
                       std::move(early_hello));
    registry_.check_complete();

    const std::string data_dir = data_directory(g_get_user_data_dir());
    const std::string cache_dir = data_directory(g_get_user_cache_dir());
    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    context_ =
        GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
    prefer_user_languages(context_.get());
    webkit_web_context_register_uri_scheme(context_.get(), identity::kAssetScheme.data(),
                                           serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, identity::kAssetScheme.data());
    if (options_.automation == Automation::On) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                         this);
    }

    content_ = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    g_object_set(settings.get(), "enable-developer-extras", kDeveloperExtras ? TRUE : FALSE,
                 "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
                 FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
    // One small page in a fixed window gains nothing from GPU compositing, and
    // setting it up costs the first screen dearly: the web process opens a GL
    // display before its first navigation, and every new kind of drawing
    // (gradient, image, glyphs) compiles a shader before its first frame, which
    // under a software GL driver (virtual machines, remote desktops) adds a
    // quarter of a second before the catalogue shows. Painted on the CPU, the
    // catalogue shows about 0.3 s sooner under Mesa's software driver
    // (docs/frontend.md, "First paint").
    // Under automation the default stays: in the CPU-painted mode
    // WebKitWebDriver's commands now and then never return.
    if (options_.automation == Automation::Off) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    web_view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                     content_.get(), "settings", settings.get(), "is-controlled-by-automation",
                     options_.automation == Automation::On ? TRUE : FALSE, nullptr));
    bridge_ = std::make_unique<PageBridge>(web_view_, content_.get(), registry_);
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(web_view_, "create", G_CALLBACK(refuse_new_view), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, identity::kWindowLabel.data());
    gtk_window_set_role(GTK_WINDOW(window_), identity::kWindowLabel.data());
    gtk_window_set_title(GTK_WINDOW(window_), identity::kProductName.data());
    // A window that cannot be resized takes its child's requested size, so the
    // web view asks for exactly the inner size: the window's own where the
    // screen holds it, else as much as fits (the page scrolls within it). The
    // title bar is only known once the window shows (on_map_event).
    const Area area = work_area_under_pointer();
    const Size inner = fitted_inner_size(kWantedSize, {area.width, area.height}, {0, 0});
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), inner.width, inner.height);
    gtk_window_set_default_size(GTK_WINDOW(window_), inner.width, inner.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_decorated(GTK_WINDOW(window_), TRUE);
    set_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    destroy_handler_ = g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    // The close button asks the page first while a run is going.
    close_guard_ = guard_window_close(
        engine_state_, bridge_->core(),
        [this] {
            if (window_ != nullptr) gtk_widget_destroy(window_);
        },
        post_to_main_loop);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map_event), this);

    const std::string entry = std::string(identity::kAssetScheme) + "://" +
                              std::string(identity::kAssetHost) + "/" +
                              std::string(identity::kEntryDocument);
    webkit_web_view_load_uri(web_view_, entry.c_str());
}

Shell::~Shell() {
    bridge_.reset();
    if (window_ != nullptr) {
        g_signal_handler_disconnect(window_, destroy_handler_);
        gtk_widget_destroy(window_);
    }
}

void Shell::set_icon() {
    const EmbeddedFile* png = options_.icon ? find_asset(*options_.icon, "icon.png") : nullptr;
    if (png == nullptr) return;
    GObjectPtr<GInputStream> stream(open_embedded(*png));
    GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
    if (icon) gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
}

void Shell::show_and_focus() {
    // Best effort: neither call reports a failure.
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void Shell::serve_asset(WebKitURISchemeRequest* request, void* data) {
    auto* self = static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const EmbeddedFile* file = nullptr;
    if (uri != nullptr && is_own_page_uri(uri)) {
        file = find_asset(*self->options_.page, webkit_uri_scheme_request_get_path(request));
    }
    GObjectPtr<GInputStream> body;
    gint64 length;
    int status;
    std::string_view type;
    if (file != nullptr) {
        body = GObjectPtr<GInputStream>(open_embedded(*file));
        length = static_cast<gint64>(file->size);
        status = 200;
        type = content_type_for(file->path);
    } else {
        static constexpr std::string_view kNotFound = "not found";
        body = GObjectPtr<GInputStream>(g_memory_input_stream_new_from_data(
            kNotFound.data(), static_cast<gssize>(kNotFound.size()), nullptr));
        length = static_cast<gint64>(kNotFound.size());
        status = 404;
        type = "text/plain; charset=utf-8";
    }
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(body.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                          status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_http_headers(response.get(), response_headers(type));
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void Shell::refuse(const char* uri) {
    if (options_.on_navigation_refused) options_.on_navigation_refused(uri ? uri : "");
}

int Shell::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, void* data) {
    auto* self = static_cast<Shell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default handling
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        is_own_page_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Another scheme or host, or a new window: the page stays where it is.
    webkit_policy_decision_ignore(decision);
    self->refuse(uri);
    return TRUE;
}

GtkWidget* Shell::refuse_new_view(WebKitWebView*, WebKitNavigationAction* action, void* data) {
    static_cast<Shell*>(data)->refuse(
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

void Shell::on_destroy(GtkWidget*, void* data) {
    auto* self = static_cast<Shell*>(data);
    self->window_ = nullptr;
    self->web_view_ = nullptr;
    self->bridge_.reset();
    if (self->options_.on_quit) self->options_.on_quit();
}

gboolean Shell::on_delete_event(GtkWidget*, GdkEvent*, void* data) {
    // TRUE keeps the window; the guard closes it later, or the page quits.
    return static_cast<Shell*>(data)->close_guard_->request_close() == CloseDecision::Wait;
}

gboolean Shell::on_map_event(GtkWidget* widget, GdkEvent*, void*) {
    // Now the window manager's frame is known: a window whose title bar would
    // hang below the work area is made smaller and centred again.
    GdkWindow* native = gtk_widget_get_window(widget);
    if (native == nullptr) return FALSE;
    GdkRectangle outer;
    gdk_window_get_frame_extents(native, &outer);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    const Size frame{std::max(0, outer.width - width), std::max(0, outer.height - height)};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), native);
    if (monitor == nullptr) return FALSE;
    GdkRectangle work_area;
    gdk_monitor_get_workarea(monitor, &work_area);
    const Area area = area_of(work_area);
    const Size inner = fitted_inner_size(kWantedSize, {area.width, area.height}, frame);
    const bool fits = outer.x >= area.x && outer.y >= area.y &&
                      outer.x + outer.width <= area.x + area.width &&
                      outer.y + outer.height <= area.y + area.height;
    if (fits || inner == Size{width, height}) return FALSE;
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(widget));
    if (view != nullptr) gtk_widget_set_size_request(view, inner.width, inner.height);
    const Point origin =
        centred_origin(area, {inner.width + frame.width, inner.height + frame.height});
    gtk_window_move(GTK_WINDOW(widget), origin.x, origin.y);
    return FALSE;
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, void* data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, identity::kProductName.data());
    webkit_application_info_set_version(info, 0, 0, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, void* shell) -> WebKitWebView* {
                         return static_cast<Shell*>(shell)->web_view_;
                     }),
                     data);
}

void Shell::quit() {
    if (options_.on_quit) options_.on_quit();
}

void Shell::open_address(const std::string& url, std::shared_ptr<Caller> caller) {
    auto* pending = new std::shared_ptr<Caller>(std::move(caller));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Caller>> waiting(
                static_cast<std::shared_ptr<Caller>*>(data));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                (*waiting)->reply(json(nullptr));
            } else {
                (*waiting)->reply(
                    Failure{std::string("failed to open address: ") + error->message});
                g_error_free(error);
            }
        },
        pending);
}

std::string Shell::window_title() {
    const char* title = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    return title ? title : "";
}

json Shell::inner_size() {
    int width = 0, height = 0;
    if (window_ != nullptr) gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return {{"width", width}, {"height", height}};
}

bool Shell::is_visible() { return window_ != nullptr && gtk_widget_get_visible(window_); }

void Shell::announce(const std::string& text) {
    if (window_ == nullptr) return;
    // WebKitGTK raises no event a screen reader speaks for a live region whose
    // text changes, so the window says it itself: ATK's announcement signal
    // reaches AT-SPI as object:announcement (spoken by Orca 46 and later).
    AtkObject* accessible = gtk_widget_get_accessible(window_);
    if (accessible != nullptr) g_signal_emit_by_name(accessible, "announcement", text.c_str());
}

int run_interactive(const AssetBundle& page, const AssetBundle& icon) {
    static constexpr std::string_view kFailure = "error while running Kelo Office Apps Installer";
    // The catalogue's engine first, before GTK starts: its answer is what the
    // first screen waits for, and it works while GTK and the web view start.
    // Only with a display to open: without one nobody would ask for it.
    const auto named = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    std::shared_ptr<EarlyHello> early_hello =
        named("DISPLAY") || named("WAYLAND_DISPLAY")
            ? EarlyHello::start([] { return resolve_engine_path(); })
            : nullptr;
    // The window's WM_CLASS (X11) and application id (Wayland) name the desktop
    // entry com.kelo.office.installer.desktop whatever name started the program;
    // GTK would take both from argv[0] ("KeloOffice", "kelo-office-installer").
    const std::string identifier(identity::kIdentifier);
    g_set_prgname(identifier.c_str());
    gdk_set_program_class(identifier.c_str());
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        std::cerr << kFailure << ": " << (error ? error->message : "cannot open display") << "\n";
        if (error) g_error_free(error);
        return 1;
    }
    try {
        const char* automation = std::getenv("KELO_AUTOMATION");
        Shell shell({&page, &icon, [] { return resolve_engine_path(); },
                     automation != nullptr && std::string_view(automation) == "1" ? Automation::On
                                                                                  : Automation::Off,
                     [] { gtk_main_quit(); }, nullptr},
                    early_hello);
        shell.show_and_focus();
        gtk_main();
    } catch (const std::exception& failure) {
        std::cerr << kFailure << ": " << failure.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kelo::gtk

// Baseline for the start-up and footprint benchmarks: the least a WebKitGTK
// program needs to show the same kind of page as the host. One fixed-size
// window, a static page served compressed from memory under a custom scheme
// with the same security policy, and a message handler that ends the program
// at the page's first script message.
//
//   bare_window                       the static start-up page (ends at its script message)
//   bare_window --block=X,Y,W,H,RGB   a static page without script painting one block
//                                     of colour RGB (hex) at X,Y; runs until killed

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "assets.hpp"
#include "identity.hpp"

namespace {

// The block page, when one was asked for: served from memory like the rest.
std::string block_page;

// Answers with `body` (`size` bytes once read) under the host's own policy.
void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 size,
            const std::string& content_type) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(kelo::identity::kContentSecurityPolicy).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    if (!block_page.empty()) {
        GInputStream* body = g_memory_input_stream_new_from_data(
            block_page.data(), static_cast<gssize>(block_page.size()), nullptr);
        finish(request, body, static_cast<gint64>(block_page.size()), "text/html; charset=utf-8");
        g_object_unref(body);
        return;
    }
    const kelo::EmbeddedFile* file = kelo::find_asset(kelo::embedded::page_assets(),
                                                      webkit_uri_scheme_request_get_path(request));
    if (file == nullptr) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* packed = g_memory_input_stream_new_from_data(
        file->data, static_cast<gssize>(file->compressed_size), nullptr);
    GConverter* inflater = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB));
    GInputStream* body = g_converter_input_stream_new(packed, inflater);
    finish(request, body, static_cast<gint64>(file->size),
           std::string(kelo::content_type_for(file->path)));
    g_object_unref(body);
    g_object_unref(inflater);
    g_object_unref(packed);
}

}  // namespace

int main(int argc, char** argv) {
    int x = 0, y = 0, width = 0, height = 0;
    unsigned colour = 0;
    if (argc > 1 &&
        std::sscanf(argv[1], "--block=%d,%d,%d,%d,%x", &x, &y, &width, &height, &colour) == 5) {
        char page[512];
        std::snprintf(page, sizeof page,
                      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                      "<title>block</title></head><body style=\"margin:0;background:#fff\">"
                      "<div style=\"position:absolute;left:%dpx;top:%dpx;width:%dpx;"
                      "height:%dpx;background:#%06x\"></div></body></html>",
                      x, y, width, height, colour);
        block_page = page;
        argc = 1;
    }
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "bare");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    g_signal_connect(
        content, "script-message-received::bench",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) { gtk_main_quit(); }),
        nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(view, 1000, 680);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

#include "page_bridge.hpp"

#include "../lib/assets.hpp"
#include "../lib/bridge_script.hpp"
#include "../lib/identity.hpp"
#include "gobject_ptr.hpp"

namespace kelo::gtk {

namespace {

// How the bridge script reaches this backend: WebKit's script message
// handler "kelo", which answers every post at once (null when the host took
// the message, an Error with the reason when it refused it). The command's
// own answer comes in a batch, through window.__KELO_HOST__.__deliver.
constexpr std::string_view kTransport = R"JS(({ refuse }) => {
    const handler = window.webkit.messageHandlers.kelo;
    const post = handler.postMessage;
    return (message, id) => {
      apply(promiseThen, apply(post, handler, [message]), [
        undefined,
        (error) => refuse(id, failureText(error)),
      ]);
    };
  })JS";

// Body of the function the host calls to hand a batch to the page.
constexpr std::string_view kDeliverCall = "window.__KELO_HOST__.__deliver(batch);";

}  // namespace

// The view pointer is used on the main loop only, and cleared before the
// view goes.
class WebKitTransport final : public PageTransport {
  public:
    explicit WebKitTransport(WebKitWebView* view) : view_(view) {}
    void detach() { view_ = nullptr; }

    void post_to_ui(std::function<void()> task) override { post_to_main_loop(std::move(task)); }

    void send_batch(std::string batch, std::function<void(Status)> done) override {
        if (view_ == nullptr) {
            done(Failure{"the web view has gone"});
            return;
        }
        evaluate_batch(view_, std::move(batch), std::move(done));
    }

  private:
    WebKitWebView* view_;
};

void post_to_main_loop(std::function<void()> task) {
    using Task = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

void evaluate_batch(WebKitWebView* view, std::string batch, std::function<void(Status)> done) {
    using Done = std::function<void(Status)>;
    // Hand the text over without another copy or UTF-8 pass: the bridge
    // builds every batch from checked JSON text.
    auto* text = new std::string(std::move(batch));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->c_str(), text->size() + 1, [](gpointer s) { delete static_cast<std::string*>(s); },
        text);
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
    g_bytes_unref(bytes);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "batch", value);
    // WebKit does not take the floating reference of the arguments: without
    // our own reference and its release below, each batch stayed in memory
    // for good (host RSS 281 -> 1,210 MB over ten 100 MiB floods; `make
    // bench` shows the figure).
    GVariant* argument_value = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(
        view, kDeliverCall.data(), static_cast<gssize>(kDeliverCall.size()), argument_value,
        nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> finished(static_cast<Done*>(data));
            GError* error = nullptr;
            JSCValue* returned = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (returned != nullptr) g_object_unref(returned);
            if (error != nullptr) {
                Status failed = Failure{error->message};
                g_error_free(error);
                (*finished)(failed);
            } else {
                (*finished)({});
            }
        },
        new Done(std::move(done)));
    g_variant_unref(argument_value);
}

PageBridge::PageBridge(WebKitWebView* view, WebKitUserContentManager* content,
                       const CommandRegistry& registry)
    : view_(view),
      content_(content),
      transport_(std::make_shared<WebKitTransport>(view)),
      core_(kelo::PageBridge::create(transport_, registry, make_bridge_token())) {
    const std::string source = bridge_script(core_->token(), kTransport);
    const std::string own_pages =
        std::string(identity::kAssetScheme) + "://" + std::string(identity::kAssetHost) + "/*";
    const char* allow[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "kelo",
                                                                           nullptr);
    message_handler_ = g_signal_connect(content_, "script-message-with-reply-received::kelo",
                                        G_CALLBACK(on_message), this);
    load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

PageBridge::~PageBridge() {
    g_signal_handler_disconnect(content_, message_handler_);
    g_signal_handler_disconnect(view_, load_handler_);
    webkit_user_content_manager_unregister_script_message_handler(content_, "kelo");
    core_->detach();
    transport_->detach();
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageBridge*>(self)->core_->begin_document();
}

int PageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, void* data) {
    auto* self = static_cast<PageBridge*>(data);
    JSCContext* context = jsc_value_get_context(value);
    if (self->context_.get() != context) self->context_ = GObjectPtr<JSCContext>::ref(context);
    const char* uri = webkit_web_view_get_uri(self->view_);
    std::optional<std::string> refused = std::string(kRefusedMessage);
    if (uri != nullptr && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        // WebKit does not say which frame posted: the handler takes messages
        // from every frame, and only the top frame's script knows the token.
        refused = self->core_->receive(text, {uri, Frame::Main});
        g_free(text);
    }
    if (refused) {
        webkit_script_message_reply_return_error_message(reply, refused->c_str());
    } else {
        GObjectPtr<JSCValue> taken(jsc_value_new_null(context));
        webkit_script_message_reply_return_value(reply, taken.get());
    }
    return TRUE;
}

}  // namespace kelo::gtk

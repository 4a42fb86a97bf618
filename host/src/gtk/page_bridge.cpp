#include "page_bridge.hpp"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "../lib/assets.hpp"
#include "../lib/identity.hpp"
#include "bridge_script.hpp"
#include "gobject_ptr.hpp"

namespace kelo::gtk {

using nlohmann::json;

namespace {

// Runs `fn` once on the main loop, from any thread.
template <class Fn>
void on_main_loop(Fn fn) {
    auto* task = new Fn(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Fn*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<Fn*>(data); });
}

class ChannelSink final : public RecordSink {
  public:
    ChannelSink(std::shared_ptr<PageLink> link, std::uint64_t document, std::uint64_t channel)
        : link_(std::move(link)), document_(document), channel_(channel) {}
    // Every sink is one reference the page holds open for the command that
    // received the channel; its end lets the page drop the receiver.
    ~ChannelSink() override { link_->enqueue_release(document_, channel_); }
    ChannelSink(const ChannelSink&) = delete;
    ChannelSink& operator=(const ChannelSink&) = delete;

    void send(std::string record) override {
        link_->enqueue(document_, channel_, std::move(record));
    }

  private:
    std::shared_ptr<PageLink> link_;
    std::uint64_t document_, channel_;
};

// One invoke call of the page; answers through WebKit's reply object, always
// on the main loop.
class PageCaller final : public Caller {
  public:
    PageCaller(std::shared_ptr<PageLink> link, WebKitScriptMessageReply* reply, JSCContext* context)
        : link_(std::move(link)),
          document_(link_->document()),
          reply_(webkit_script_message_reply_ref(reply)),
          context_(GObjectPtr<JSCContext>::ref(context)) {}

    ~PageCaller() override {
        // The last reference may drop on a worker: release WebKit objects on
        // the main loop.
        on_main_loop([reply = reply_, context = context_.release()] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void reply(CommandResult result) override {
        if (answered_.exchange(true)) return;
        link_->enqueue_answer([reply = webkit_script_message_reply_ref(reply_),
                               context = GObjectPtr<JSCContext>::ref(context_.get()).release(),
                               result = std::move(result)] {
            if (result.ok()) {
                std::string text = result.value().dump();
                GObjectPtr<JSCValue> value(jsc_value_new_from_json(context, text.c_str()));
                webkit_script_message_reply_return_value(reply, value.get());
            } else {
                webkit_script_message_reply_return_error_message(reply, result.error().c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    std::shared_ptr<RecordSink> channel(std::uint64_t id) override {
        return std::make_shared<ChannelSink>(link_, document_, id);
    }

  private:
    std::shared_ptr<PageLink> link_;
    std::uint64_t document_;
    WebKitScriptMessageReply* reply_;
    GObjectPtr<JSCContext> context_;
    std::atomic<bool> answered_{false};
};

// A per-process token from the kernel's random source, known only to the
// injected script.
std::string random_nonce() {
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        if (n < 0 && errno != EINTR)
            throw std::runtime_error("no random source for the page bridge");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string nonce;
    for (unsigned char b : bytes) {
        nonce += kHex[b >> 4];
        nonce += kHex[b & 0x0F];
    }
    return nonce;
}

}  // namespace

void PageLink::detach() {
    std::lock_guard guard(mutex_);
    view_ = nullptr;
    queue_.clear();
}

void PageLink::enqueue(std::uint64_t document, std::uint64_t channel, std::string record) {
    std::lock_guard guard(mutex_);
    if (view_ == nullptr) return;
    queue_.push_back({document, channel, std::move(record), nullptr, ItemKind::Record});
    schedule_locked();
}

void PageLink::enqueue_release(std::uint64_t document, std::uint64_t channel) {
    std::lock_guard guard(mutex_);
    if (view_ == nullptr) return;
    queue_.push_back({document, channel, {}, nullptr, ItemKind::Release});
    schedule_locked();
}

void PageLink::enqueue_answer(std::function<void()> answer) {
    std::lock_guard guard(mutex_);
    if (view_ == nullptr) return;
    queue_.push_back({0, 0, {}, std::move(answer), ItemKind::Answer});
    schedule_locked();
}

void PageLink::schedule_locked() {
    // A running evaluation will flush when it finishes.
    if (scheduled_ || in_flight_ >= kMaxInFlight) return;
    scheduled_ = true;
    auto* self = new std::shared_ptr<PageLink>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, flush_callback, self,
                    [](gpointer data) { delete static_cast<std::shared_ptr<PageLink>*>(data); });
}

void PageLink::evaluated(GObject* view, GAsyncResult* result, void* data) {
    std::unique_ptr<std::shared_ptr<PageLink>> self(static_cast<std::shared_ptr<PageLink>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);  // the page has gone: nothing to do
    PageLink& link = **self;
    std::lock_guard guard(link.mutex_);
    --link.in_flight_;
    if (!link.queue_.empty()) link.schedule_locked();
}

int PageLink::flush_callback(void* self) {
    (*static_cast<std::shared_ptr<PageLink>*>(self))->flush();
    return G_SOURCE_REMOVE;
}

void PageLink::flush() {
    std::vector<Item> items;
    WebKitWebView* view;
    {
        std::lock_guard guard(mutex_);
        scheduled_ = false;
        view = view_;
        if (queue_.empty() || view == nullptr) return;
        std::size_t bytes = 0, count = 0;
        while (count < queue_.size() && (count == 0 || bytes < kMaxBatchBytes)) {
            bytes += queue_[count].json.size() + 24;
            ++count;
        }
        if (count == queue_.size()) {
            items.swap(queue_);
        } else {
            items.assign(std::make_move_iterator(queue_.begin()),
                         std::make_move_iterator(queue_.begin() + static_cast<long>(count)));
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(count));
        }
        ++in_flight_;  // held while this turn sends; released below
    }
    const std::uint64_t current = document();
    std::string batch;
    std::size_t total = 2;
    for (const Item& item : items) total += item.json.size() + 24;
    batch.reserve(total);
    for (Item& item : items) {
        if (item.kind == ItemKind::Answer) {
            // Records before the answer go out first, in their own evaluation.
            if (!batch.empty()) {
                send_batch(view, std::move(batch));
                batch.clear();
            }
            item.answer();
            continue;
        }
        if (item.document != current) continue;
        batch += batch.empty() ? "[[" : ",[";
        batch += std::to_string(item.channel);
        if (item.kind == ItemKind::Record) {
            batch += ',';
            batch += item.json;
        }
        batch += ']';
    }
    if (!batch.empty()) send_batch(view, std::move(batch));
    std::lock_guard guard(mutex_);
    --in_flight_;
    if (!queue_.empty()) schedule_locked();  // a larger backlog goes out next turn
}

void PageLink::send_batch(WebKitWebView* view, std::string batch) {
    batch += ']';
    {
        std::lock_guard guard(mutex_);
        ++in_flight_;
    }
    // Hand the text over without another copy or UTF-8 pass: every record
    // was checked as UTF-8 when it was read.
    auto* text = new std::string(std::move(batch));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->c_str(), text->size() + 1, [](gpointer s) { delete static_cast<std::string*>(s); },
        text);
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
    g_bytes_unref(bytes);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "batch", value);
    webkit_web_view_call_async_javascript_function(
        view, kDeliverCall.data(), static_cast<gssize>(kDeliverCall.size()),
        g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, evaluated,
        new std::shared_ptr<PageLink>(shared_from_this()));
}

PageBridge::PageBridge(WebKitWebView* view, WebKitUserContentManager* content,
                       const CommandRegistry& registry)
    : view_(view),
      content_(content),
      registry_(registry),
      nonce_(random_nonce()),
      link_(std::make_shared<PageLink>(view)) {
    std::string source(kBridgeScript);
    source.replace(source.find("@NONCE@"), 7, nonce_);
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
    link_->detach();
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageBridge*>(self)->link_->begin_document();
}

int PageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, void* data) {
    auto* self = static_cast<PageBridge*>(data);
    const char* uri = webkit_web_view_get_uri(self->view_);
    json message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = json::parse(text, nullptr, /*allow_exceptions=*/false);
        g_free(text);
    }
    // Only our own script in the main frame of our own page knows the nonce.
    if (uri == nullptr || !is_own_page_uri(uri) || !message.is_object() ||
        message.value("nonce", "") != self->nonce_ || !message.contains("command") ||
        !message["command"].is_string()) {
        webkit_script_message_reply_return_error_message(
            reply, "message refused: it does not come from the installer's own page");
        return TRUE;
    }
    auto caller = std::make_shared<PageCaller>(self->link_, reply, jsc_value_get_context(value));
    json args = message.contains("args") ? message["args"] : json::object();
    self->registry_.invoke(message["command"].get<std::string>(), args, std::move(caller));
    return TRUE;
}

}  // namespace kelo::gtk

#pragma once
// The page bridge's WebKitGTK backend: it injects the bridge script, hands
// the page's script messages to the shared bridge (../lib/page_bridge.hpp)
// and evaluates the bridge's batches in the page. Nothing else.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "../lib/commands.hpp"
#include "../lib/page_bridge.hpp"
#include "gobject_ptr.hpp"

namespace kelo::gtk {

class WebKitTransport;

// Lives as long as the web view.
class PageBridge {
  public:
    PageBridge(WebKitWebView* view, WebKitUserContentManager* content,
               const CommandRegistry& registry);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // The shared bridge, for the window's close guard.
    [[nodiscard]] const std::shared_ptr<kelo::PageBridge>& core() const { return core_; }

  private:
    static int on_message(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, void* self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* self);

    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    std::shared_ptr<WebKitTransport> transport_;
    std::shared_ptr<kelo::PageBridge> core_;
    // The script messages' JavaScript context, kept between messages: letting
    // it go after each one made WebKit set up and tear down a JavaScript VM
    // in this process for every call.
    GObjectPtr<JSCContext> context_;
    unsigned long message_handler_ = 0, load_handler_ = 0;
};

// Runs `task` once on the main loop, from any thread.
void post_to_main_loop(std::function<void()> task);

// Hands `batch` to the page's bridge script as one evaluation; `done` gets
// the evaluation's outcome on the main loop.
void evaluate_batch(WebKitWebView* view, std::string batch, std::function<void(Status)> done);

}  // namespace kelo::gtk

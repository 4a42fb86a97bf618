#pragma once
// The page bridge on the host side: the script message handler that takes the
// page's invoke calls, and the coalesced delivery of channel messages.

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../lib/commands.hpp"

namespace kelo::gtk {

// Everything queued for one web view. Workers enqueue; the main loop drains
// the whole queue into one script evaluation from a single idle callback.
// At most kMaxInFlight evaluations are in progress in the page at a time:
// while they run, new messages gather and go out together the moment one
// finishes, so a burst costs a handful of evaluations and nothing waits for
// a timer.
class PageLink : public std::enable_shared_from_this<PageLink> {
  public:
    explicit PageLink(WebKitWebView* view) : view_(view) {}

    // Main thread: the web view is going away; later messages are dropped.
    void detach();
    // Main thread: a new document was committed; messages for the channels of
    // the previous document are dropped from now on.
    void begin_document() { ++document_; }
    [[nodiscard]] std::uint64_t document() const { return document_.load(); }

    // Any thread.
    void enqueue(std::uint64_t document, std::uint64_t channel, std::string record);
    // Any thread: runs `answer` on the main loop after every message queued
    // before it has been handed to the page, so a command's answer never
    // overtakes the records it sent.
    void enqueue_answer(std::function<void()> answer);
    // Any thread: the host is done with one reference to `channel`; queued
    // behind its records so the page drops the receiver only after them.
    void enqueue_release(std::uint64_t document, std::uint64_t channel);

    // The largest batch handed to one evaluation; a larger backlog goes out in
    // the following main-loop turns.
    static constexpr std::size_t kMaxBatchBytes = 16 * 1024 * 1024;
    static constexpr int kMaxInFlight = 2;

  private:
    enum class ItemKind { Record, Release, Answer };
    struct Item {
        std::uint64_t document;
        std::uint64_t channel;
        std::string json;              // Record only
        std::function<void()> answer;  // Answer only
        ItemKind kind;
    };
    void send_batch(WebKitWebView* view, std::string batch);
    static int flush_callback(void* self);
    static void evaluated(GObject* view, GAsyncResult* result, void* self);
    void flush();
    void schedule_locked();

    WebKitWebView* view_;  // main thread only
    std::atomic<std::uint64_t> document_{0};
    std::mutex mutex_;
    std::vector<Item> queue_;
    bool scheduled_ = false;
    int in_flight_ = 0;  // evaluations sent and not yet finished
};

// Connects the page's messages to the registry. Lives as long as the web view.
class PageBridge {
  public:
    PageBridge(WebKitWebView* view, WebKitUserContentManager* content,
               const CommandRegistry& registry);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    [[nodiscard]] const std::shared_ptr<PageLink>& link() const { return link_; }

  private:
    static int on_message(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, void* self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* self);

    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    const CommandRegistry& registry_;
    std::string nonce_;
    std::shared_ptr<PageLink> link_;
    unsigned long message_handler_ = 0, load_handler_ = 0;
};

}  // namespace kelo::gtk

#pragma once
// The page bridge, the same on every platform: it checks each message the
// page's injected script posts, dispatches the call through the command
// registry, and sends answers and channel records back to the page in
// ordered, coalesced batches. A backend (WebKitGTK, WebView2) only moves
// bytes: it hands page messages to receive() and implements PageTransport.
// docs/bridge.md describes the messages on both sides.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "result.hpp"

namespace kelo {

enum class Frame { Main, Sub };

// Who posted a page message, as the web view reports it.
struct PageSender {
    std::string_view uri;  // the address of the posting document
    Frame frame;
};

// What a backend provides. post_to_ui may be called on any thread, also after
// PageBridge::detach (it must then be safe, and may drop the task);
// send_batch is called on the UI thread only, and never after detach.
class PageTransport {
  public:
    virtual ~PageTransport() = default;
    // Runs `task` later on the UI thread (never inside this call).
    virtual void post_to_ui(std::function<void()> task) = 0;
    // Hands one batch to the page's script: `batch` is the JSON text of an
    // array of items (docs/bridge.md). Calls `done` exactly once, on the UI
    // thread, when the page has taken the batch or it failed to (the
    // failure's text). Until then the bridge counts the batch as in flight.
    virtual void send_batch(std::string batch, std::function<void(Status)> done) = 0;
};

// Where the bridge reports what it cannot tell the page (a batch that did
// not reach it). Defaults to a line on standard error.
using BridgeLog = std::function<void(const std::string& line)>;

inline constexpr std::string_view kRefusedMessage =
    "message refused: it does not come from the installer's own page";

// A fresh random token of 32 hex digits for one bridge script. Throws
// std::runtime_error when the system has no random source.
[[nodiscard]] std::string make_bridge_token();

class PageBridge : public std::enable_shared_from_this<PageBridge> {
  public:
    // `registry` must outlive the bridge's use on the UI thread (receive).
    [[nodiscard]] static std::shared_ptr<PageBridge> create(
        std::shared_ptr<PageTransport> transport, const CommandRegistry& registry,
        std::string token, BridgeLog log = {}, std::size_t held_limit = kMaxHeldBytes);

    // The token the injected script sends with every message.
    [[nodiscard]] const std::string& token() const { return token_; }

    // UI thread: one message text posted by the page. nullopt when it was
    // taken (its answer follows in a batch); otherwise kRefusedMessage, for a
    // message that does not come from the injected script of the app's own
    // page in the main frame. A backend that can answer a post directly
    // (WebKit's reply) passes the text on; others drop the message.
    [[nodiscard]] std::optional<std::string> receive(std::string_view message,
                                                     const PageSender& sender);

    // UI thread: a new document was committed; records and answers for the
    // previous document are dropped from now on.
    void begin_document();
    // UI thread: the web view is going away; everything later is dropped.
    void detach();

    // Items reach the page in the order queued. A record waits here while the
    // records held for the page (queued or with it) reach the held limit, so
    // the engine's reader stops reading and the pipe slows the engine: call it
    // from a reading thread, never on the UI thread. It returns at once when
    // the document changes or the web view goes.
    void enqueue_record(std::uint64_t document, std::uint64_t channel, std::string record);
    // A host event for the current document's listeners (docs/bridge.md,
    // "Host events"); `request` numbers it for the page's receipt. False when
    // the page has gone.
    [[nodiscard]] bool enqueue_host_event(std::string_view event, std::uint64_t request);
    // UI thread: where the page's receipts for host events go (request, and
    // whether a listener took the event).
    void on_host_event_receipt(std::function<void(std::uint64_t request, bool taken)> receipt);
    // Any thread, never waiting.
    // The host is done with one reference to `channel`.
    void enqueue_release(std::uint64_t document, std::uint64_t channel);
    void enqueue_answer(std::uint64_t document, std::uint64_t request, const CommandResult& result);

    [[nodiscard]] std::uint64_t document() const;
    // Bytes of records held for the page now, and the most ever held.
    [[nodiscard]] std::size_t held_bytes() const;
    [[nodiscard]] std::size_t peak_held_bytes() const;

    // What the host holds per web view for a page that reads slower than the
    // engines write.
    static constexpr std::size_t kMaxHeldBytes = 64 * 1024 * 1024;

    // The largest batch handed over at once; a larger backlog follows in the
    // next batches. At most kMaxInFlight batches are with the page at a time:
    // meanwhile new items gather and go out together once one is taken, so a
    // burst costs a few batches and nothing waits for a timer. Each batch in
    // flight is held again as the script text and the web view's copies of it,
    // beside the held bound: small batches keep that cost small.
    static constexpr std::size_t kMaxBatchBytes = 1024 * 1024;
    static constexpr int kMaxInFlight = 2;

  private:
    PageBridge(std::shared_ptr<PageTransport> transport, const CommandRegistry& registry,
               std::string token, BridgeLog log, std::size_t held_limit);

    enum class ItemKind { Record, Release, Answer, HostEvent };
    struct Item {
        ItemKind kind;
        std::uint64_t document;
        std::uint64_t id;  // channel, or request for an answer
        std::string json;  // record value, or the whole answer item
    };
    void push(Item item);
    void schedule_locked();
    void flush();
    void batch_done(const Status& status, std::size_t items, std::size_t bytes);

    std::shared_ptr<PageTransport> transport_;
    const CommandRegistry& registry_;
    const std::string token_;
    BridgeLog log_;
    std::function<void(std::uint64_t, bool)> host_event_receipt_;  // UI thread only
    const std::size_t held_limit_;

    mutable std::mutex mutex_;
    std::condition_variable room_;  // held bytes went down, or the page changed
    std::uint64_t document_ = 0;
    bool detached_ = false;
    std::vector<Item> queue_;
    bool scheduled_ = false;
    int in_flight_ = 0;     // batches handed to the transport and not yet done
    std::size_t held_ = 0;  // record bytes queued or in flight
    std::size_t peak_held_ = 0;
};

}  // namespace kelo

#include "page_bridge.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>

#include "assets.hpp"
#include "json_text.hpp"

namespace kelo {

using nlohmann::json;

namespace {

// A channel of the page that one command received in its arguments.
class ChannelSink final : public RecordSink {
  public:
    ChannelSink(std::shared_ptr<PageBridge> bridge, std::uint64_t document, std::uint64_t channel)
        : bridge_(std::move(bridge)), document_(document), channel_(channel) {}
    // Every sink is one reference the page holds open for the command that
    // received the channel; its end lets the page drop the receiver.
    ~ChannelSink() override { bridge_->enqueue_release(document_, channel_); }
    ChannelSink(const ChannelSink&) = delete;
    ChannelSink& operator=(const ChannelSink&) = delete;

    void send(std::string record) override {
        bridge_->enqueue_record(document_, channel_, std::move(record));
    }

  private:
    std::shared_ptr<PageBridge> bridge_;
    std::uint64_t document_, channel_;
};

// One invoke call of the page, answered in the batch stream. It holds the
// channel references the call carried: each one a command takes becomes a
// sink, and those no command took (a refused or unknown command, arguments
// that could not be read, a channel passed as an extra member) are released
// when the call is over, so that the page drops their receivers.
class PageCaller final : public Caller {
  public:
    PageCaller(std::shared_ptr<PageBridge> bridge, std::uint64_t document, std::uint64_t request,
               std::vector<std::uint64_t> channels)
        : bridge_(std::move(bridge)),
          document_(document),
          request_(request),
          untaken_(std::move(channels)) {}
    ~PageCaller() override {
        for (std::uint64_t channel : untaken_) bridge_->enqueue_release(document_, channel);
    }
    PageCaller(const PageCaller&) = delete;
    PageCaller& operator=(const PageCaller&) = delete;

    void reply(CommandResult result) override {
        if (answered_.exchange(true)) return;
        bridge_->enqueue_answer(document_, request_, result);
    }

    std::shared_ptr<RecordSink> channel(std::uint64_t id) override {
        {
            std::lock_guard guard(mutex_);
            if (auto it = std::find(untaken_.begin(), untaken_.end(), id); it != untaken_.end())
                untaken_.erase(it);
        }
        return std::make_shared<ChannelSink>(bridge_, document_, id);
    }

  private:
    std::shared_ptr<PageBridge> bridge_;
    std::uint64_t document_, request_;
    std::atomic<bool> answered_{false};
    std::mutex mutex_;
    std::vector<std::uint64_t> untaken_;  // one entry per reference the call carried
};

// The "channels" member: every channel reference the call's arguments carry,
// as the injected script counted them; none when absent.
std::optional<std::vector<std::uint64_t>> channel_references(const json& message) {
    auto member = message.find("channels");
    if (member == message.end()) return std::vector<std::uint64_t>{};
    if (!member->is_array()) return std::nullopt;
    std::vector<std::uint64_t> ids;
    for (const json& id : *member) {
        if (!id.is_number_unsigned()) return std::nullopt;
        ids.push_back(id.get<std::uint64_t>());
    }
    return ids;
}

void log_to_stderr(const std::string& line) { std::cerr << line << std::endl; }

}  // namespace

std::string make_bridge_token() {
    // libstdc++ draws from getrandom on Linux and from rand_s (the system's
    // RtlGenRandom) with mingw-w64.
    std::random_device source;
    std::uniform_int_distribution<unsigned> nibble(0, 15);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token += kHex[nibble(source)];
    return token;
}

PageBridge::PageBridge(std::shared_ptr<PageTransport> transport, const CommandRegistry& registry,
                       std::string token, BridgeLog log, std::size_t held_limit)
    : transport_(std::move(transport)),
      registry_(registry),
      token_(std::move(token)),
      log_(log ? std::move(log) : BridgeLog(log_to_stderr)),
      held_limit_(held_limit) {}

std::shared_ptr<PageBridge> PageBridge::create(std::shared_ptr<PageTransport> transport,
                                               const CommandRegistry& registry, std::string token,
                                               BridgeLog log, std::size_t held_limit) {
    return std::shared_ptr<PageBridge>(new PageBridge(
        std::move(transport), registry, std::move(token), std::move(log), held_limit));
}

std::optional<std::string> PageBridge::receive(std::string_view text, const PageSender& sender) {
    const std::string refused(kRefusedMessage);
    // Only our own script in the main frame of our own page knows the token.
    if (sender.frame != Frame::Main || !is_own_page_uri(sender.uri)) return refused;
    // Only the command's name can hold a lone surrogate: the arguments travel as a text of
    // their own. Read with U+FFFD in its place, the message still gets its answer.
    const std::optional<std::string> mended = replace_lone_surrogates(text);
    const json message =
        json::parse(mended ? std::string_view(*mended) : text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return refused;
    auto nonce = message.find("nonce");
    auto id = message.find("id");
    auto command = message.find("command");
    auto args = message.find("args");
    if (nonce != message.end() && nonce->is_string() && nonce->get<std::string>() == token_) {
        // The page's receipt for a host event: {"nonce", "receipt": n, "taken": bool}.
        auto receipt = message.find("receipt");
        auto taken = message.find("taken");
        if (receipt != message.end() && receipt->is_number_unsigned() && taken != message.end() &&
            taken->is_boolean()) {
            if (host_event_receipt_)
                host_event_receipt_(receipt->get<std::uint64_t>(), taken->get<bool>());
            return std::nullopt;
        }
    }
    if (nonce == message.end() || !nonce->is_string() || nonce->get<std::string>() != token_ ||
        id == message.end() || !id->is_number_unsigned() || command == message.end() ||
        !command->is_string() || args == message.end() || !args->is_string()) {
        return refused;
    }
    std::optional<std::vector<std::uint64_t>> channels = channel_references(message);
    if (!channels) return refused;
    auto caller = std::make_shared<PageCaller>(shared_from_this(), document(),
                                               id->get<std::uint64_t>(), std::move(*channels));
    if (mended) {
        caller->reply(Failure{"invalid arguments for command " + command->get<std::string>() +
                              ": a string holds a lone surrogate"});
        return std::nullopt;
    }
    // The arguments come as a text of their own: the script's message is
    // always readable, even when the page's arguments are not (a string
    // with a lone surrogate), and such a call gets the bridge's own answer.
    Result<json> parsed = parse_json_value(args->get_ref<const std::string&>());
    if (parsed.ok()) {
        registry_.invoke(command->get<std::string>(), parsed.value(), std::move(caller));
    } else {
        registry_.refuse_arguments(command->get<std::string>(), parsed.error(), std::move(caller));
    }
    return std::nullopt;
}

std::uint64_t PageBridge::document() const {
    std::lock_guard guard(mutex_);
    return document_;
}

std::size_t PageBridge::held_bytes() const {
    std::lock_guard guard(mutex_);
    return held_;
}

std::size_t PageBridge::peak_held_bytes() const {
    std::lock_guard guard(mutex_);
    return peak_held_;
}

void PageBridge::begin_document() {
    {
        std::lock_guard guard(mutex_);
        ++document_;
    }
    room_.notify_all();  // records for the old document are dropped: none waits for room
}

void PageBridge::detach() {
    {
        std::lock_guard guard(mutex_);
        detached_ = true;
        for (const Item& item : queue_)
            if (item.kind == ItemKind::Record) held_ -= item.json.capacity();
        queue_.clear();
    }
    room_.notify_all();
}

void PageBridge::enqueue_record(std::uint64_t document, std::uint64_t channel, std::string record) {
    std::unique_lock guard(mutex_);
    // A full bound holds the engine's reader here; the batches the page takes make room.
    room_.wait(guard, [&] { return held_ < held_limit_ || detached_ || document != document_; });
    if (detached_) return;
    // What a record costs is its allocation: a text written by appending (the
    // JSON writer's) holds up to twice its length.
    held_ += record.capacity();
    peak_held_ = std::max(peak_held_, held_);
    queue_.push_back({ItemKind::Record, document, channel, std::move(record)});
    schedule_locked();
}

bool PageBridge::enqueue_host_event(std::string_view event, std::uint64_t request) {
    std::lock_guard guard(mutex_);
    if (detached_) return false;
    // nlohmann keeps members in ascending name order: "event" before "request".
    const json item = {{"event", event}, {"request", request}};
    queue_.push_back({ItemKind::HostEvent, document_, request, item.dump()});
    schedule_locked();
    return true;
}

void PageBridge::on_host_event_receipt(
    std::function<void(std::uint64_t request, bool taken)> receipt) {
    host_event_receipt_ = std::move(receipt);
}

void PageBridge::enqueue_release(std::uint64_t document, std::uint64_t channel) {
    push({ItemKind::Release, document, channel, {}});
}

void PageBridge::enqueue_answer(std::uint64_t document, std::uint64_t request,
                                const CommandResult& result) {
    // nlohmann keeps members in ascending name order: "error"/"ok" before "id".
    json answer = {{"id", request}};
    if (result.ok()) {
        answer["ok"] = result.value();
    } else {
        answer["error"] = result.error();
    }
    push({ItemKind::Answer, document, request, answer.dump()});
}

void PageBridge::push(Item item) {
    std::lock_guard guard(mutex_);
    if (detached_) return;
    queue_.push_back(std::move(item));
    schedule_locked();
}

void PageBridge::schedule_locked() {
    // A batch still with the page schedules the next flush when it is done.
    if (scheduled_ || detached_ || in_flight_ >= kMaxInFlight) return;
    scheduled_ = true;
    transport_->post_to_ui([self = shared_from_this()] { self->flush(); });
}

void PageBridge::flush() {
    std::vector<Item> items;
    std::uint64_t current;
    std::size_t record_bytes = 0;  // held until the page has taken the batch
    {
        std::lock_guard guard(mutex_);
        scheduled_ = false;
        if (detached_ || queue_.empty()) return;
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
        current = document_;
        ++in_flight_;
    }
    for (const Item& item : items)
        if (item.kind == ItemKind::Record) record_bytes += item.json.capacity();
    std::size_t total = 2;
    for (const Item& item : items) total += item.json.size() + 24;
    std::string batch;
    batch.reserve(total);
    std::size_t sent = 0;
    for (Item& item : items) {
        if (item.document != current) continue;
        batch += sent++ == 0 ? "[" : ",";
        if (item.kind == ItemKind::Answer || item.kind == ItemKind::HostEvent) {
            batch += item.json;
            continue;
        }
        batch += '[';
        batch += std::to_string(item.id);
        if (item.kind == ItemKind::Record) {
            batch += ',';
            batch += item.json;
        }
        batch += ']';
    }
    items.clear();
    if (sent == 0) {
        batch_done({}, 0, record_bytes);
        return;
    }
    batch += ']';
    transport_->send_batch(std::move(batch),
                           [self = shared_from_this(), sent, record_bytes](Status status) {
                               self->batch_done(status, sent, record_bytes);
                           });
}

void PageBridge::batch_done(const Status& status, std::size_t items, std::size_t bytes) {
    {
        std::lock_guard guard(mutex_);
        --in_flight_;
        held_ -= bytes;
        room_.notify_all();
        if (detached_) return;  // the page has gone: nothing to tell
        if (!queue_.empty()) schedule_locked();
    }
    if (!status.ok()) {
        log_("page bridge: a batch of " + std::to_string(items) +
             " messages did not reach the page: " + status.error());
    }
}

}  // namespace kelo

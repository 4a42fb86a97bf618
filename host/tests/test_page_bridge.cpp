// The shared page bridge without a web view: a transport of the test's own
// records each batch and runs UI tasks when the test says so, so that the
// order, coalescing and checks can be seen exactly. Built into the Linux and
// the Windows tests alike.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "engine_bridge.hpp"
#include "page_bridge.hpp"
#include "startup.hpp"

namespace kelo {
namespace {

using nlohmann::json;

constexpr std::string_view kPage = "kelo://app/index.html";
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

class RecordingTransport final : public PageTransport {
  public:
    void post_to_ui(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void send_batch(std::string batch, std::function<void(Status)> done) override {
        batches.push_back(std::move(batch));
        waiting.push_back(std::move(done));
    }
    // Runs the UI thread's queued tasks, answering every batch with `outcome`.
    void run_ui(const Status& outcome = {}) {
        while (!tasks.empty() || !waiting.empty()) {
            while (!tasks.empty()) {
                auto task = std::move(tasks.front());
                tasks.pop_front();
                task();
            }
            finish_batches(outcome);
        }
    }
    void finish_batches(const Status& outcome = {}) {
        auto done = std::move(waiting);
        waiting.clear();
        for (auto& d : done) d(outcome);
    }
    std::deque<std::function<void()>> tasks;
    std::vector<std::function<void(Status)>> waiting;
    std::vector<std::string> batches;
};

// As the injected script posts a call: the arguments as a JSON text of their own.
std::string message(std::uint64_t id, std::string_view command, const json& args,
                    std::string_view token = kToken) {
    return json{{"nonce", token}, {"id", id}, {"command", command}, {"args", args.dump()}}.dump();
}

class Bridge : public ::testing::Test {
  protected:
    Bridge() {
        // Worker commands run at once on the calling thread, so their records
        // and answers are queued before receive() returns.
        registry = std::make_unique<CommandRegistry>([](std::function<void()> task) { task(); });
        registry->bind("app:name", [](const json&, std::shared_ptr<Caller> caller) {
            caller->reply(json("Kelo"));
        });
        // Sends records on its channel, then answers: like engine_run.
        registry->bind("engine_run", [](const json& args, std::shared_ptr<Caller> caller) {
            {
                std::shared_ptr<RecordSink> sink = caller->channel(channel_id(args.at("onEvent")));
                for (const json& a : args.at("args")) sink->send(a.get<std::string>());
            }
            caller->reply(json(nullptr));
        });
        registry->bind("engine_respond", [](const json&, std::shared_ptr<Caller> caller) {
            caller->reply(Failure{"no engine process running"});
        });
        bridge = PageBridge::create(transport, *registry, std::string(kToken),
                                    [this](const std::string& line) { logged.push_back(line); });
    }

    [[nodiscard]] std::optional<std::string> post(const std::string& text,
                                                  std::string_view uri = kPage,
                                                  Frame frame = Frame::Main) {
        return bridge->receive(text, {uri, frame});
    }
    static json run_args(std::vector<std::string> records, std::uint64_t channel = 7) {
        return {{"args", records}, {"onEvent", {{"__KELO_CHANNEL__", channel}}}};
    }

    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::unique_ptr<CommandRegistry> registry;
    std::vector<std::string> logged;
    std::shared_ptr<PageBridge> bridge;
};

TEST_F(Bridge, TakesOnlyTheScriptsMessagesFromTheMainFrameOfItsOwnPage) {
    const std::string good = message(1, "app:name", json::object());
    const std::string refused(kRefusedMessage);
    struct Case {
        std::string text;
        std::string uri;
        Frame frame;
    };
    const std::vector<Case> cases = {
        {good, "kelo://app/other.html", Frame::Sub},
        {good, "kelo://app.evil/index.html", Frame::Main},
        {good, "https://app/index.html", Frame::Main},
        {message(1, "app:name", json::object(), "guess"), std::string(kPage), Frame::Main},
        {R"({"id":1,"command":"app:name","args":"{}"})", std::string(kPage), Frame::Main},
        {json{{"nonce", kToken}, {"id", 1}, {"command", "app:name"}, {"args", json::object()}}
             .dump(),
         std::string(kPage), Frame::Main},
        {json{{"nonce", kToken}, {"command", "app:name"}, {"args", "{}"}}.dump(),
         std::string(kPage), Frame::Main},
        {json{{"nonce", kToken}, {"id", -1}, {"command", "app:name"}}.dump(), std::string(kPage),
         Frame::Main},
        {json{{"nonce", kToken}, {"id", 1}, {"command", 5}}.dump(), std::string(kPage),
         Frame::Main},
        {"not json", std::string(kPage), Frame::Main},
        {"[]", std::string(kPage), Frame::Main},
    };
    for (const Case& c : cases) EXPECT_EQ(post(c.text, c.uri, c.frame), refused) << c.text;
    transport->run_ui();
    EXPECT_TRUE(transport->batches.empty());

    EXPECT_EQ(post(good), std::nullopt);
    transport->run_ui();
    EXPECT_EQ(transport->batches, std::vector<std::string>{R"([{"id":1,"ok":"Kelo"}])"});
}

TEST_F(Bridge, AnswersGoBehindTheRecordsTheirCommandSent) {
    ASSERT_EQ(post(message(4, "engine_run", run_args({"1", R"({"a":"b"})", "\"x\""}))),
              std::nullopt);
    ASSERT_EQ(post(message(5, "no_such", json::object())), std::nullopt);
    ASSERT_EQ(post(message(6, "engine_respond", {{"id", "p"}, {"answer", "y"}})), std::nullopt);
    ASSERT_EQ(post(message(7, "engine_respond", {{"id", "p"}})), std::nullopt);
    transport->run_ui();
    EXPECT_EQ(
        transport->batches,
        std::vector<std::string>{
            R"([[7,1],[7,{"a":"b"}],[7,"x"],[7],{"id":4,"ok":null},)"
            R"({"error":"unknown command: no_such","id":5},)"
            R"({"error":"no engine process running","id":6},)"
            R"({"error":"invalid arguments for command engine_respond: missing argument \"answer\"","id":7}])"});
    for (const std::string& batch : transport->batches) EXPECT_TRUE(json::accept(batch));
}

// The page's token was right: arguments the host cannot read are the bridge's
// own "invalid arguments" failure, after the name's checks.
TEST_F(Bridge, UnreadableArgumentsGetTheBridgesOwnText) {
    auto call = [](std::uint64_t id, std::string_view command, std::string args) {
        return json{{"nonce", kToken}, {"id", id}, {"command", command}, {"args", args}}.dump();
    };
    ASSERT_EQ(post(call(1, "engine_respond", R"({"id":"\ud800","answer":"y"})")), std::nullopt);
    ASSERT_EQ(post(call(2, "engine_respond", std::string(200, '[') + std::string(200, ']'))),
              std::nullopt);
    ASSERT_EQ(post(call(3, "no_such", R"("\ud800")")), std::nullopt);
    ASSERT_EQ(post(call(4, "window:close", "{")), std::nullopt);
    // The name's own text: a lone surrogate in it, and a pair that is a character.
    auto named = [](std::uint64_t id, std::string_view escaped_name) {
        return R"({"args":"{}","command":")" + std::string(escaped_name) + R"(","id":)" +
               std::to_string(id) + R"(,"nonce":")" + std::string(kToken) + R"("})";
    };
    ASSERT_EQ(post(named(5, R"(engine_run\ud800)")), std::nullopt);
    ASSERT_EQ(post(named(6, R"(\udc00x\ud83d\ude00)")), std::nullopt);
    ASSERT_EQ(post(named(7, R"(\ud83d\ude00)")), std::nullopt);
    transport->run_ui();
    const std::string prefix = "invalid arguments for command engine_respond: ";
    EXPECT_EQ(transport->batches,
              std::vector<std::string>{
                  json::array({{{"id", 1}, {"error", prefix + "a string holds a lone surrogate"}},
                               {{"id", 2}, {"error", prefix + "nesting deeper than 128 levels"}},
                               {{"id", 3}, {"error", "unknown command: no_such"}},
                               {{"id", 4},
                                {"error",
                                 "command window:close is not allowed: the page has no grant "
                                 "for it"}},
                               {{"id", 5},
                                {"error",
                                 "invalid arguments for command engine_run\xEF\xBF\xBD: a string "
                                 "holds a lone surrogate"}},
                               {{"id", 6},
                                {"error",
                                 "invalid arguments for command \xEF\xBF\xBDx\xF0\x9F\x98\x80: a "
                                 "string holds a lone surrogate"}},
                               {{"id", 7}, {"error", "unknown command: \xF0\x9F\x98\x80"}}})
                      .dump()});
}

// Every channel reference a call carried is released once: by the sink of the command
// that took it, or, when no command took it, as soon as the call is over.
TEST_F(Bridge, ChannelsNoCommandTookAreReleasedBehindTheAnswer) {
    auto call = [](std::uint64_t id, std::string_view command, std::string args,
                   const json& channels) {
        return json{{"nonce", kToken},
                    {"id", id},
                    {"command", command},
                    {"args", args},
                    {"channels", channels}}
            .dump();
    };
    const json run = run_args({"1"}, 3);
    ASSERT_EQ(
        post(call(
            1, "engine_run",
            json{{"args", {"1"}}, {"onEvent", run["onEvent"]}, {"extra", run["onEvent"]}}.dump(),
            {3, 3})),
        std::nullopt);
    ASSERT_EQ(post(call(2, "no_such", "{}", {4})), std::nullopt);
    ASSERT_EQ(post(call(3, "window:close", "{}", {5, 5})), std::nullopt);
    ASSERT_EQ(post(call(4, "engine_respond", R"({"id":"\ud800"})", {6})), std::nullopt);
    ASSERT_EQ(post(call(5, "engine_respond", "{}", {7})), std::nullopt);
    // A list the script did not write is no message of its own page.
    EXPECT_EQ(post(call(6, "app:name", "{}", {"3"})), std::string(kRefusedMessage));
    EXPECT_EQ(post(call(7, "app:name", "{}", 3)), std::string(kRefusedMessage));
    transport->run_ui();
    json all = json::array();
    for (const std::string& batch : transport->batches)
        for (const json& item : json::parse(batch)) all.push_back(item);
    EXPECT_EQ(
        all.dump(),
        R"([[3,1],[3],{"id":1,"ok":null},[3],)"
        R"({"error":"unknown command: no_such","id":2},[4],)"
        R"({"error":"command window:close is not allowed: the page has no grant for it","id":3},[5],[5],)"
        R"({"error":"invalid arguments for command engine_respond: a string holds a lone surrogate","id":4},[6],)"
        R"({"error":"invalid arguments for command engine_respond: missing argument \"id\"","id":5},[7]])");
}

TEST_F(Bridge, ItemsGatherWhileBatchesAreWithThePage) {
    // Two batches may be with the page at once; whatever comes meanwhile
    // goes out together as soon as one of them is taken.
    for (std::uint64_t id = 1; id <= 2; ++id) {
        ASSERT_EQ(post(message(id, "app:name", json::object())), std::nullopt);
        while (!transport->tasks.empty()) {
            auto task = std::move(transport->tasks.front());
            transport->tasks.pop_front();
            task();
        }
    }
    ASSERT_EQ(transport->batches.size(), 2u);
    for (std::uint64_t id = 3; id <= 6; ++id) {
        ASSERT_EQ(post(message(id, "app:name", json::object())), std::nullopt);
    }
    EXPECT_TRUE(transport->tasks.empty()) << "nothing is scheduled while two batches are out";
    transport->run_ui();
    ASSERT_EQ(transport->batches.size(), 3u);
    EXPECT_EQ(transport->batches[2],
              R"([{"id":3,"ok":"Kelo"},{"id":4,"ok":"Kelo"},{"id":5,"ok":"Kelo"},)"
              R"({"id":6,"ok":"Kelo"}])");
}

TEST_F(Bridge, ANewDocumentDropsWhatWasQueuedForTheOldOne) {
    const std::uint64_t old_document = bridge->document();
    ASSERT_EQ(post(message(1, "engine_run", run_args({"1", "2"}))), std::nullopt);
    bridge->begin_document();
    ASSERT_EQ(post(message(1, "app:name", json::object())), std::nullopt);
    bridge->enqueue_record(old_document, 7, "3");
    transport->run_ui();
    EXPECT_EQ(transport->batches, std::vector<std::string>{R"([{"id":1,"ok":"Kelo"}])"});
}

TEST_F(Bridge, ABatchThatDoesNotReachThePageIsLogged) {
    ASSERT_EQ(post(message(1, "engine_run", run_args({"1", "2"}))), std::nullopt);
    transport->run_ui(Failure{"JavaScript exception"});
    EXPECT_EQ(logged, std::vector<std::string>{
                          "page bridge: a batch of 4 messages did not reach the page: JavaScript "
                          "exception"});
}

TEST_F(Bridge, NothingIsSentOnceDetached) {
    ASSERT_EQ(post(message(1, "app:name", json::object())), std::nullopt);
    bridge->detach();
    bridge->enqueue_record(bridge->document(), 7, "1");
    transport->run_ui(Failure{"gone"});
    EXPECT_TRUE(transport->batches.empty());
    EXPECT_TRUE(logged.empty());
}

// A transport whose UI thread is the test's: tasks may be posted from any
// thread, and a batch stays with the "page" until the test takes it.
class SlowPage final : public PageTransport {
  public:
    void post_to_ui(std::function<void()> task) override {
        std::lock_guard guard(mutex);
        tasks.push_back(std::move(task));
        changed.notify_all();
    }
    void send_batch(std::string batch, std::function<void(Status)> done) override {
        waiting.push_back({std::move(batch), std::move(done)});
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;  // guarded by mutex
    // UI thread only.
    std::deque<std::pair<std::string, std::function<void(Status)>>> waiting;
    std::vector<std::string> taken;
};

// A page that takes a batch only once the host holds its whole bound, beside a
// real engine writing as fast as it can: the engine's reader waits, the pipe
// holds the engine up, and every record still arrives once, in order.
TEST(BridgeBound, ASlowPageHoldsUpTheEngineInsteadOfTheHostsMemory) {
    constexpr std::size_t kLimit = 128 * 1024;
    constexpr int kRecords = 40000;  // about 3.5 MiB
    auto page = std::make_shared<SlowPage>();
    auto state = std::make_shared<EngineState>();
    std::atomic<bool> engine_ended{false};
    CommandRegistry registry;  // worker commands on threads of their own
    registry.bind("engine_run", [&](const json& args, std::shared_ptr<Caller> caller) {
        Status status = engine_run(
            *state, [] { return resolve_engine_path(); },
            args.at("args").get<std::vector<std::string>>(),
            caller->channel(channel_id(args.at("onEvent"))));
        engine_ended = true;
        page->post_to_ui([] {});  // wakes the test's UI loop
        caller->reply(status.ok() ? CommandResult(json(nullptr)) : Failure{status.error()});
    });
    auto bridge = PageBridge::create(page, registry, std::string(kToken), {}, kLimit);
    ASSERT_EQ(bridge->receive(message(1, "engine_run",
                                      {{"args", {"hello", "flood:" + std::to_string(kRecords)}},
                                       {"onEvent", {{"__KELO_CHANNEL__", 9}}}}),
                              {kPage, Frame::Main}),
              std::nullopt);

    json items = json::array();
    bool answer_seen = false, release_seen = false;
    const auto answered = [&] { return answer_seen && release_seen; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!answered() && std::chrono::steady_clock::now() < deadline) {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock guard(page->mutex);
            page->changed.wait_for(guard, std::chrono::milliseconds(2),
                                   [&] { return !page->tasks.empty(); });
            tasks.swap(page->tasks);
        }
        for (auto& task : tasks) task();
        const bool full = bridge->held_bytes() >= kLimit;
        if (page->waiting.empty() || !(full || engine_ended)) continue;
        auto [batch, done] = std::move(page->waiting.front());
        page->waiting.pop_front();
        for (json& item : json::parse(batch)) {
            answer_seen = answer_seen || item.is_object();
            release_seen = release_seen || item == json::array({9});
            items.push_back(std::move(item));
        }
        done({});
    }
    ASSERT_TRUE(answered()) << "the run did not end";
    // The bound held: at most one record past it.
    EXPECT_LE(bridge->peak_held_bytes(), kLimit + 200);
    EXPECT_GE(bridge->peak_held_bytes(), kLimit);
    EXPECT_EQ(bridge->held_bytes(), 0u);
    // Nothing dropped, in order, then the answer and the release.
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kRecords) + 2);
    bool in_order = true;
    for (int i = 0; i < kRecords; ++i)
        in_order = in_order && items[i].size() == 2 && items[i][0] == 9 && items[i][1]["seq"] == i;
    EXPECT_TRUE(in_order);
    EXPECT_TRUE(items[kRecords] == (json{{"id", 1}, {"ok", nullptr}}) ||
                items[kRecords + 1] == (json{{"id", 1}, {"ok", nullptr}}));
}

}  // namespace
}  // namespace kelo

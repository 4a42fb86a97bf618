// The host's early "hello" against real child processes: the scripted
// fixture engine, given its steps through KELO_FIXTURE_STEPS because the host
// starts it with exactly ["hello"].

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "collecting_sink.hpp"
#include "early_hello.hpp"
#include "host_commands.hpp"
#include "startup.hpp"

namespace kelo {
namespace {

using nlohmann::json;
using testing::CollectingSink;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const EngineLocator kBesideTest = [] { return resolve_engine_path(); };

// The fixture's steps for this test, and a marker file it can touch; both
// gone when the test ends.
class Script {
  public:
    explicit Script(const std::vector<std::string>& steps)
        : marker_(fs::temp_directory_path() /
                  ("kelo-early-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        std::string lines;
        for (const std::string& step : steps) lines += step + "\n";
        ::setenv("KELO_FIXTURE_STEPS", lines.c_str(), 1);
        ::setenv("KELO_TEST_MARK", marker_.c_str(), 1);
        ::setenv("KELO_BENCH_REPORT", (marker_.string() + ".starts").c_str(), 1);
    }
    ~Script() {
        ::unsetenv("KELO_FIXTURE_STEPS");
        ::unsetenv("KELO_TEST_MARK");
        ::unsetenv("KELO_BENCH_REPORT");
        std::error_code ignored;
        fs::remove(marker_, ignored);
        fs::remove(marker_.string() + ".starts", ignored);
    }
    // Waits (bounded) until the engine has touched the marker, or `or_else` holds.
    [[nodiscard]] bool wait_for_marker(const std::function<bool()>& or_else = {}) const {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!fs::exists(marker_) && !(or_else && or_else())) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // How many engines ran the step "report:start".
    [[nodiscard]] int starts() const {
        std::ifstream in(marker_.string() + ".starts");
        int count = 0;
        for (std::string line; std::getline(in, line);) count += line == "start";
        return count;
    }

  private:
    fs::path marker_;
};

// Waits (bounded) until the early engine has ended and the host has read all
// it wrote.
bool ended(EarlyHello& early) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!early.has_ended()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits (bounded) until nobody holds the page's channel any more: the host
// has released it.
bool released(const std::weak_ptr<RecordSink>& channel) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!channel.expired()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(EarlyHello, KeptRecordsFirstThenLiveAndTheCallEndsWithTheEngine) {
    Script script({"report:start", R"(out:{"n":1})", "err:side note", R"(out:{"n":2})",
                   "touch-env:KELO_TEST_MARK", "sleep:400", R"(out:{"n":3})"});
    std::shared_ptr<EarlyHello> early = EarlyHello::start(kBesideTest);
    ASSERT_TRUE(script.wait_for_marker());  // two records kept, the engine still running

    auto page = std::make_shared<CollectingSink>();
    EXPECT_FALSE(early->has_ended());  // it sleeps before its last record
    std::optional<Status> taken = early->take({"hello"}, page);
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(taken->ok());
    EXPECT_TRUE(early->has_ended());  // the call returned with the engine's end

    ASSERT_TRUE(page->wait_for(make_log_record("info", "side note")));
    std::vector<std::string> stdout_records;
    for (const std::string& r : page->records()) {
        if (r != make_log_record("info", "side note")) stdout_records.push_back(r);
    }
    EXPECT_EQ(stdout_records, (std::vector<std::string>{R"({"n":1})", R"({"n":2})", R"({"n":3})"}));
    EXPECT_EQ(script.starts(), 1);

    std::weak_ptr<RecordSink> channel = page;
    page.reset();
    EXPECT_TRUE(released(channel));
}

TEST(EarlyHello, ARunAlreadyEndedIsAnsweredAtOnce) {
    Script script({"report:start", R"(out:{"type":"hello","v":1})", "touch-env:KELO_TEST_MARK"});
    std::shared_ptr<EarlyHello> early = EarlyHello::start(kBesideTest);
    ASSERT_TRUE(script.wait_for_marker());
    ASSERT_TRUE(ended(*early));

    auto page = std::make_shared<CollectingSink>();
    std::optional<Status> taken = early->take({"hello"}, page);
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(taken->ok());
    EXPECT_EQ(page->records(), (std::vector<std::string>{R"({"type":"hello","v":1})"}));
    std::weak_ptr<RecordSink> channel = page;
    page.reset();
    EXPECT_TRUE(released(channel));
}

TEST(EarlyHello, OnlyTheFirstExactHelloTakesTheRun) {
    Script script({"report:start", R"(out:{"n":1})"});
    std::shared_ptr<EarlyHello> early = EarlyHello::start(kBesideTest);
    // Calls that are not exactly ["hello"] leave the early run for a later one.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"check-updates"},
                                               {"hello", "--verbose"},
                                               {},
                                               {"Hello"},
                                               {"run", "--action", "install"}}) {
        auto sink = std::make_shared<CollectingSink>();
        EXPECT_FALSE(early->take(args, sink).has_value()) << json(args).dump();
        EXPECT_TRUE(sink->records().empty());
    }
    auto first = std::make_shared<CollectingSink>();
    std::optional<Status> taken = early->take({"hello"}, first);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(first->records(), (std::vector<std::string>{R"({"n":1})"}));
    // A second "hello" runs an engine of its own.
    auto second = std::make_shared<CollectingSink>();
    EXPECT_FALSE(early->take({"hello"}, second).has_value());
    EXPECT_TRUE(second->records().empty());
    EXPECT_EQ(script.starts(), 1);
}

TEST(EarlyHello, PastTheLimitNothingIsKeptAndThePageRunsItsOwn) {
    // Three records of 13 bytes: 39 bytes in all.
    const std::vector<std::string> steps = {R"(out:{"n":"11111"})", R"(out:{"n":"22222"})",
                                            R"(out:{"n":"33333"})", "touch-env:KELO_TEST_MARK"};
    struct Case {
        std::size_t limit;
        bool taken;
    };
    for (const Case& c : {Case{39, true}, Case{38, false}}) {
        Script script(steps);
        std::shared_ptr<EarlyHello> early = EarlyHello::start(kBesideTest, c.limit);
        // Past the limit the early engine is ended, maybe before it touches the marker.
        ASSERT_TRUE(ended(*early));
        auto page = std::make_shared<CollectingSink>();
        std::optional<Status> taken = early->take({"hello"}, page);
        EXPECT_EQ(taken.has_value(), c.taken) << "limit " << c.limit;
        EXPECT_EQ(page->records().size(), c.taken ? 3u : 0u) << "limit " << c.limit;
    }
}

TEST(EarlyHello, ARunThatCouldNotStartLeavesThePageItsOwnAttempt) {
    const fs::path not_executable = fs::temp_directory_path() / "kelo-early-not-executable";
    std::ofstream(not_executable) << "plain text\n";
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<EngineLocator> locators = {
        [] { return Result<fs::path>(Failure{"engine binary not found at /nowhere"}); },
        [&] { return Result<fs::path>(not_executable); },
    };
    for (const EngineLocator& locate : locators) {
        std::shared_ptr<EarlyHello> early = EarlyHello::start(locate);
        auto page = std::make_shared<CollectingSink>();
        EXPECT_FALSE(early->take({"hello"}, page).has_value());
        EXPECT_TRUE(page->records().empty());
    }
    fs::remove(not_executable);
}

// Through the command registry, as the page calls it.
class PageCall final : public Caller {
  public:
    void reply(CommandResult result) override {
        std::lock_guard guard(mutex_);
        reply_ = result.ok() ? result.value().dump() : "failure: " + result.error();
        answered_.notify_all();
    }
    std::shared_ptr<RecordSink> channel(std::uint64_t) override { return sink; }
    [[nodiscard]] std::string answer() {
        std::unique_lock guard(mutex_);
        answered_.wait_for(guard, std::chrono::seconds(30), [this] { return !reply_.empty(); });
        return reply_;
    }
    std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();

  private:
    std::mutex mutex_;
    std::condition_variable answered_;
    std::string reply_;
};

class NoShell final : public ShellActions {
  public:
    void quit() override {}
    void open_address(const std::string&, std::shared_ptr<Caller>) override {}
    void pick_path(const FolderDialogOptions&, std::shared_ptr<Caller>) override {}
    std::string window_title() override { return ""; }
    json inner_size() override { return json::object(); }
    bool is_visible() override { return false; }
    void announce(const std::string&) override {}
};

std::string call_engine_run(CommandRegistry& registry, const std::vector<std::string>& args,
                            std::vector<std::string>& records) {
    auto call = std::make_shared<PageCall>();
    registry.invoke("engine_run", {{"args", args}, {"onEvent", {{"__KELO_CHANNEL__", 1}}}}, call);
    std::string answer = call->answer();
    records = call->sink->records();
    return answer;
}

TEST(EarlyHello, PageCallsGetTheEarlyRunThenFreshEnginesAndTheNormalFailureText) {
    Script script({"report:start", R"(out:{"type":"hello","v":1})"});
    NoShell shell;
    {
        CommandRegistry registry;
        bind_host_commands(registry, std::make_shared<EngineState>(), kBesideTest, shell,
                           EarlyHello::start(kBesideTest));
        std::vector<std::string> records;
        EXPECT_EQ(call_engine_run(registry, {"hello"}, records), "null");
        EXPECT_EQ(records, (std::vector<std::string>{R"({"type":"hello","v":1})"}));
        EXPECT_EQ(script.starts(), 1);
        EXPECT_EQ(call_engine_run(registry, {"hello"}, records), "null");
        EXPECT_EQ(records, (std::vector<std::string>{R"({"type":"hello","v":1})"}));
        EXPECT_EQ(script.starts(), 2);
    }
    {
        // No engine: the early run fails to start and the page's own call says why.
        const EngineLocator missing = [] {
            return Result<fs::path>(
                Failure{"engine binary not found at /nowhere/KeloOfficeInstaller"});
        };
        CommandRegistry registry;
        bind_host_commands(registry, std::make_shared<EngineState>(), missing, shell,
                           EarlyHello::start(missing));
        std::vector<std::string> records;
        EXPECT_EQ(call_engine_run(registry, {"hello"}, records),
                  "failure: engine binary not found at /nowhere/KeloOfficeInstaller");
        EXPECT_TRUE(records.empty());
    }
}

// An early engine of the test's own: a shell script that notes its process id
// and then does what the case says.
class EarlyEngine {
  public:
    explicit EarlyEngine(const std::string& body)
        : script_(fs::temp_directory_path() /
                  ("kelo-early-engine-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))),
          pid_file_(script_.string() + ".pid") {
        std::ofstream(script_) << "#!/bin/sh\necho $$ > '" << pid_file_.string() << "'\n"
                               << body << "\n";
        fs::permissions(script_, fs::perms::owner_all);
    }
    ~EarlyEngine() {
        std::error_code ignored;
        fs::remove(script_, ignored);
        fs::remove(pid_file_, ignored);
    }
    [[nodiscard]] EngineLocator locator() const {
        return [path = script_] { return Result<fs::path>(path); };
    }
    // Waits (bounded) until the script has started, or has ended.
    [[nodiscard]] bool started() const {
        return wait([&] { return pid() > 0; });
    }
    [[nodiscard]] bool gone() const {
        return wait([&] { return ::kill(pid(), 0) != 0 && errno == ESRCH; });
    }

  private:
    template <class Done>
    static bool wait(Done done) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    [[nodiscard]] pid_t pid() const {
        std::ifstream in(pid_file_);
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
    fs::path script_, pid_file_;
};

// The page's call is answered by an engine of its own, and the early engine
// does not live on: one that says nothing is ended when the page's "hello"
// has waited for it, one that floods is ended once past what it may keep, and
// one nobody takes over is ended a while after the page's first call.
TEST(EarlyHello, EarlyRunsThatHangFloodOrAreNotTakenAreEnded) {
    Script script({R"(out:{"type":"hello","v":1})"});
    struct Case {
        std::string name, body;
        std::vector<std::string> first_call;
    };
    const std::vector<Case> cases = {
        {"silent", "exec sleep 600", {"hello"}},
        {"flooding", R"(exec yes '{"n":1}')", {"hello"}},
        {"not taken", R"(echo '{"n":1}'; exec sleep 600)", {"check-updates"}},
    };
    NoShell shell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EarlyEngine engine(c.body);
        std::shared_ptr<EarlyHello> early = EarlyHello::start(
            engine.locator(), EarlyHello::kKeepLimitBytes, std::chrono::milliseconds(300));
        ASSERT_TRUE(engine.started());
        if (c.name == "flooding") {
            // Past its bound before anybody asks: ended by then, not flooding on.
            ASSERT_TRUE(engine.gone());
        }
        CommandRegistry registry;
        bind_host_commands(registry, std::make_shared<EngineState>(), kBesideTest, shell, early);
        std::vector<std::string> records;
        EXPECT_EQ(call_engine_run(registry, c.first_call, records), "null");
        EXPECT_EQ(records, (std::vector<std::string>{R"({"type":"hello","v":1})"}));
        EXPECT_TRUE(engine.gone());
        // A later "hello" is the page's own too.
        EXPECT_EQ(call_engine_run(registry, {"hello"}, records), "null");
        EXPECT_EQ(records, (std::vector<std::string>{R"({"type":"hello","v":1})"}));
    }
}

}  // namespace
}  // namespace kelo

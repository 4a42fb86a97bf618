// Closing the main window while a run is going: the decision, and the page's
// part of it through the shared page bridge (a transport of the test's own
// plays the web view). Built into the Linux and the Windows tests alike.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "close_guard.hpp"
#include "commands.hpp"
#include "engine_bridge.hpp"
#include "page_bridge.hpp"

namespace kelo {
namespace {

using nlohmann::json;

constexpr std::string_view kPage = "kelo://app/index.html";
constexpr std::string_view kToken = "fedcba9876543210fedcba9876543210";

// The UI thread's task queue; tasks may be posted from any thread.
class UiQueue {
  public:
    void post(std::function<void()> task) {
        std::lock_guard held(mutex_);
        tasks_.push_back(std::move(task));
        posted_.notify_all();
    }
    // Runs what is queued now; false when nothing was.
    bool run_queued() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard held(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        return !tasks.empty();
    }
    // Waits (bounded only against a hang) until a task is queued.
    bool wait_for_task() {
        std::unique_lock held(mutex_);
        return posted_.wait_for(held, std::chrono::seconds(60), [&] { return !tasks_.empty(); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

struct Fixture {
    bool run = true;
    bool can_ask = true;
    std::vector<std::uint64_t> asked;
    int closed = 0;
    // Shared: a grace timer may post after the test has ended.
    std::shared_ptr<UiQueue> ui = std::make_shared<UiQueue>();

    std::shared_ptr<CloseGuard> guard(std::chrono::milliseconds grace = CloseGuard::kGrace) {
        return CloseGuard::create(
            {[this] { return run; },
             [this](std::uint64_t request) {
                 asked.push_back(request);
                 return can_ask;
             },
             [this] { ++closed; },
             [queue = ui](std::function<void()> task) { queue->post(std::move(task)); }},
            grace);
    }
};

TEST(CloseGuard, WithoutARunTheWindowClosesAndNobodyIsAsked) {
    Fixture f;
    f.run = false;
    EXPECT_EQ(f.guard()->request_close(), CloseDecision::Close);
    EXPECT_TRUE(f.asked.empty());
}

TEST(CloseGuard, DuringARunThePageDecides) {
    Fixture f;
    auto guard = f.guard();
    EXPECT_EQ(guard->request_close(), CloseDecision::Wait);
    // A second press while the page has not answered: still its question.
    EXPECT_EQ(guard->request_close(), CloseDecision::Wait);
    EXPECT_EQ(f.asked, std::vector<std::uint64_t>{1});
    guard->page_receipt(1, PageReceipt::Taken);
    EXPECT_EQ(f.closed, 0) << "the page shows its dialog; quit_app closes";
    // The user kept going, then presses close again: asked again.
    EXPECT_EQ(guard->request_close(), CloseDecision::Wait);
    EXPECT_EQ(f.asked, (std::vector<std::uint64_t>{1, 2}));
    // A late receipt for the old question changes nothing; nobody listening closes.
    guard->page_receipt(1, PageReceipt::NobodyListening);
    EXPECT_EQ(f.closed, 0);
    guard->page_receipt(2, PageReceipt::NobodyListening);
    EXPECT_EQ(f.closed, 1);
}

TEST(CloseGuard, APageThatCannotBeAskedNeverKeepsTheWindow) {
    Fixture f;
    f.can_ask = false;
    EXPECT_EQ(f.guard()->request_close(), CloseDecision::Close);

    // Asked, but the page never answers: the window closes after the grace period.
    Fixture silent;
    auto guard = silent.guard(std::chrono::milliseconds(20));
    EXPECT_EQ(guard->request_close(), CloseDecision::Wait);
    ASSERT_TRUE(silent.ui->wait_for_task());
    silent.ui->run_queued();
    EXPECT_EQ(silent.closed, 1);

    // An answer in time keeps the window past the grace period.
    Fixture answered;
    auto kept = answered.guard(std::chrono::milliseconds(20));
    EXPECT_EQ(kept->request_close(), CloseDecision::Wait);
    kept->page_receipt(1, PageReceipt::Taken);
    ASSERT_TRUE(answered.ui->wait_for_task());
    answered.ui->run_queued();
    EXPECT_EQ(answered.closed, 0);
}

// The page bridge's web view, played by the test: batches are recorded, and
// UI tasks run when the test says so.
class RecordingTransport final : public PageTransport {
  public:
    explicit RecordingTransport(std::shared_ptr<UiQueue> ui) : ui_(std::move(ui)) {}
    void post_to_ui(std::function<void()> task) override { ui_->post(std::move(task)); }
    void send_batch(std::string batch, std::function<void(Status)> done) override {
        batches.push_back(json::parse(batch));
        ui_->post([done = std::move(done)] { done({}); });
    }
    std::vector<json> batches;

  private:
    std::shared_ptr<UiQueue> ui_;
};

TEST(CloseGuard, AsksThePageWithAHostEventAndTakesItsReceipt) {
    auto ui = std::make_shared<UiQueue>();
    auto transport = std::make_shared<RecordingTransport>(ui);
    CommandRegistry registry([](std::function<void()> task) { task(); });
    auto bridge = PageBridge::create(transport, registry, std::string(kToken));
    auto engines = std::make_shared<EngineState>();
    int closed = 0;
    auto guard = guard_window_close(
        engines, bridge, [&] { ++closed; },
        [ui](std::function<void()> task) { ui->post(std::move(task)); });

    EXPECT_EQ(guard->request_close(), CloseDecision::Close) << "no run: nothing to ask";
    engines->active_run = ActiveRun{nullptr, 1};
    EXPECT_EQ(guard->request_close(), CloseDecision::Wait);
    while (ui->run_queued()) {
    }
    ASSERT_EQ(transport->batches.size(), 1u);
    EXPECT_EQ(transport->batches[0], json::parse(R"([{"event":"close-requested","request":1}])"));

    const auto receipt = [](std::string_view token, bool taken) {
        return json{{"nonce", token}, {"receipt", 1}, {"taken", taken}}.dump();
    };
    // Only the injected script, with its token, answers for the page.
    EXPECT_EQ(bridge->receive(receipt("0000", false), {kPage, Frame::Main}),
              std::string(kRefusedMessage));
    EXPECT_EQ(bridge->receive(receipt(kToken, false), {"https://elsewhere/", Frame::Main}),
              std::string(kRefusedMessage));
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(bridge->receive(receipt(kToken, false), {kPage, Frame::Main}), std::nullopt);
    EXPECT_EQ(closed, 1) << "nobody listened: the window closes as before";

    // Once the page has gone it cannot be asked.
    bridge->detach();
    EXPECT_EQ(guard->request_close(), CloseDecision::Close);
}

}  // namespace
}  // namespace kelo

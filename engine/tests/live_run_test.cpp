// A run going on in one engine, seen by the "hello" of another: its plan and progress while
// its lock is held, nothing once it has ended or was killed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine_process.hpp"
#include "release_server.hpp"

namespace kelo::test {
namespace {

class LiveRunTest : public ServedEngineTest {
  protected:
    std::map<std::string, std::string> net() const {
        return {{"KELO_ENGINE_SOURCE", server_->url()}, {"KELO_ENGINE_STALL_SECONDS", "600"}};
    }
    // The "activeRun" of a fresh hello, null when there is none.
    Json active_run() const {
        const auto hello = run({"hello"}, net());
        EXPECT_EQ(hello.exitCode, 0) << hello.stderrText;
        if (hello.records.empty()) return nullptr;
        return hello.records.front().value("activeRun", Json(nullptr));
    }
    // Polls until `done` holds for the active run; fails the test after a generous wait.
    Json wait_for(const std::function<bool(const Json&)>& done) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Json last;
        while (std::chrono::steady_clock::now() < deadline) {
            last = active_run();
            if (done(last)) return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "the active run never got there; last seen: " << last.dump();
        return last;
    }
};

TEST_F(LiveRunTest, ARunHeldMidDownloadIsReportedUntilItIsKilled) {
    std::int64_t vistro_size = 0;
    const auto catalog = read_json(built_catalog());
    for (const auto& app : catalog["apps"])
        if (app["id"] == "vistro") vistro_size = app["sizeBytes"].get<std::int64_t>();
    // The server sends the first megabyte of vistro, then nothing while the test lasts.
    server_->set_plan({{"packages/vistro-5.0.tar.gz", {"stall:1000000"}}});
    auto background =
        start({"run", "--action", "install", "--apps", "vistro,scribo"}, Input::Open, net());
    const auto seen = wait_for([](const Json& r) {
        return r.is_object() && r["apps"][0].value("downloadedBytes", 0) == 1000000;
    });
    EXPECT_EQ(seen["action"], "install");
    ASSERT_EQ(seen["apps"].size(), 2u);
    const auto& vistro = seen["apps"][0];
    EXPECT_EQ(vistro["id"], "vistro");
    EXPECT_EQ(vistro["status"], "working");
    EXPECT_EQ(vistro["detailCode"], "DOWNLOADING");
    EXPECT_EQ(vistro["totalBytes"], vistro_size);
    EXPECT_EQ(vistro["percent"], 1000000 * 80 / vistro_size);
    // Queued behind it, with no progress of its own yet.
    EXPECT_EQ(seen["apps"][1], (Json{{"id", "scribo"}, {"status", "pending"}}));

    // Killed: its record stays behind, but nobody holds its lock.
    background.kill_now();
    std::ignore = background.wait();
    EXPECT_EQ(entries_below(home_ / "runs").size(), 2u);
    EXPECT_TRUE(active_run().is_null());
    // The next run clears what the killed one left.
    ASSERT_EQ(run({"run", "--action", "uninstall", "--apps", "vistro"}).exitCode, 0);
    EXPECT_EQ(entries_below(home_ / "runs"), std::vector<std::string>{});
}

TEST_F(LiveRunTest, AFinishedRunIsNotReportedAndLeavesNoRecord) {
    // vistro goes through, scribo waits on the server: the run shows what has ended.
    server_->set_plan({{"packages/scribo-6.0.tar.gz", {"stall:1000000"}}});
    auto background =
        start({"run", "--action", "install", "--apps", "vistro,scribo"}, Input::Open, net());
    const auto seen = wait_for([](const Json& r) {
        return r.is_object() && r["apps"][1].value("downloadedBytes", 0) == 1000000;
    });
    EXPECT_EQ(seen["apps"][0], (Json{{"id", "vistro"}, {"status", "installed"}}));
    background.send("{\"type\":\"cancel\"}");
    background.close_input();
    std::optional<Json> done;
    while (const auto r = background.next_record())
        if (r->value("type", "") == "done") done = r;
    EXPECT_EQ(background.wait(), 1);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(active_run().is_null());
    EXPECT_EQ(entries_below(home_ / "runs"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelo::test

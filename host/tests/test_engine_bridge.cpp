// engine_run, engine_respond and engine_cancel against real child processes
// and pipes, in the Linux and the Windows build alike: the scripted fixture
// engine sits beside this test under the engine's own file name.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "collecting_sink.hpp"
#include "engine_bridge.hpp"
#include "platform.hpp"
#include "process.hpp"
#include "process_support.hpp"
#include "startup.hpp"
#include "test_platform.hpp"

namespace kelo {
namespace {

using testing::CollectingSink;
namespace fs = std::filesystem;

const EngineLocator kBesideTest = [] { return resolve_engine_path(); };

std::string log_record(std::string_view level, std::string_view message) {
    return make_log_record(level, message);
}

struct EngineRun {
    Status status;
    std::vector<std::string> records;
};

EngineRun run_engine(EngineState& state, std::vector<std::string> args) {
    auto sink = std::make_shared<CollectingSink>();
    Status status = engine_run(state, kBesideTest, args, sink);
    // stderr records may trail the call; the fixture's last words come on stdout.
    return {status, sink->records()};
}

TEST(EngineRun, ForwardsJsonAndTurnsOtherLinesIntoLogRecords) {
    EngineState state;
    auto sink = std::make_shared<CollectingSink>();
    Status status =
        engine_run(state, kBesideTest,
                   {"hello", "out:plain text", R"(out:  {"type":"hello","v":1}  )", "out:42",
                    "outhex:0d0a", "out:   ", "outhex:", "outhex:7b2261223a317d0d0a",
                    "err: from stderr ", "deep:128", "deep:129", R"(out:{"last":true})", "exit:9"},
                   sink);
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(sink->wait_for(log_record("info", "from stderr")));
    std::vector<std::string> stdout_records;
    for (const std::string& r : sink->records()) {
        if (r != log_record("info", "from stderr")) stdout_records.push_back(r);
    }
    // The zero-byte write in the middle is not the end of the stream. (Windows
    // completes a pending read with zero bytes for it; Wine delivers nothing.)
    const std::string deep128 = std::string(128, '[') + std::string(128, ']');
    const std::string deep129 = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(stdout_records, (std::vector<std::string>{
                                  log_record("warn", "plain text"),
                                  R"({"type":"hello","v":1})",
                                  "42",
                                  R"({"a":1})",
                                  deep128,
                                  log_record("warn", deep129),
                                  R"({"last":true})",
                              }));
}

// A byte-order mark (as some Windows consoles write first) or a NUL byte makes
// a line "warn"; the page gets the host's own JSON for every value.
TEST(EngineRun, AByteOrderMarkOrNulByteMakesAWarnRecord) {
    EngineState state;
    EngineRun run = run_engine(state, {"hello", "outhex:efbbbf7b2276223a317d0a", "outhex:317d000a",
                                       R"(out:{ "b" : 1 , "a" : [ ] })"});
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.records, (std::vector<std::string>{
                               log_record("warn", "\xEF\xBB\xBF{\"v\":1}"),
                               log_record("warn", std::string("1}\0", 3)),
                               R"({"a":[],"b":1})",
                           }));
}

TEST(EngineRun, ALineSplitAcrossManyReadsArrivesWhole) {
    EngineState state;
    EngineRun run = run_engine(state, {"hello", "longline:300000", "out:1"});
    ASSERT_TRUE(run.status.ok());
    ASSERT_EQ(run.records.size(), 2u);
    EXPECT_EQ(run.records[0], R"({"s":")" + std::string(300000, 'x') + R"("})");
    EXPECT_EQ(run.records[1], "1");
}

TEST(EngineRun, InvalidUtf8StopsTheStreamWithoutHangingTheEngine) {
    EngineState state;
    auto sink = std::make_shared<CollectingSink>();
    // After the bad line the engine writes far more than a pipe holds: it
    // must see failed writes (our end is closed), not block forever.
    Status status =
        engine_run(state, kBesideTest,
                   {"hello", "out:1", "outhex:41ff0a", "out:2", "spam:2000000", "exit:0"}, sink);
    ASSERT_TRUE(status.ok());
    // The engine's first failed write may have been waiting for room in the
    // full pipe when our end closed: any text for a reader that has gone.
    std::vector<std::string> write_failed;
    for (const std::string& cause : testing::reader_gone_texts()) {
        write_failed.push_back(log_record("info", "stdout write failed: " + cause));
    }
    const std::optional<std::string> said = sink->wait_until([&](const std::string& record) {
        return std::find(write_failed.begin(), write_failed.end(), record) != write_failed.end();
    });
    ASSERT_TRUE(said) << "no failed write reported";
    EXPECT_EQ(sink->records(), (std::vector<std::string>{"1", *said}));
}

TEST(EngineRun, StaysPendingWhileTheEngineRunsAfterClosingStdout) {
    EngineState state;
    const fs::path marker = testing::scratch_dir("stdout-closed") / "exited";
    EngineRun run = run_engine(
        state, {"hello", "out:1", "close-stdout", "sleep:300", "touch:" + marker.string()});
    ASSERT_TRUE(run.status.ok());
    // The marker is written just before the engine exits.
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(run.records, std::vector<std::string>{"1"});
    fs::remove_all(marker.parent_path());
}

TEST(EngineRun, QuietEngineAndExitCodeStillResolve) {
    EngineState state;
    EngineRun run = run_engine(state, {"hello", "exit:9"});
    EXPECT_TRUE(run.status.ok());
    EXPECT_TRUE(run.records.empty());
}

TEST(EngineRun, FailureTexts) {
    const fs::path dir = testing::scratch_dir("engine-missing");
    const fs::path engine = dir / testing::program_file_name("KeloOfficeInstaller");
    const EngineLocator beside_fake_host = [&] {
        return engine_path_beside(dir / testing::program_file_name("KeloOffice"));
    };
    {
        EngineState state;
        Status status =
            engine_run(state, beside_fake_host, {"hello"}, std::make_shared<CollectingSink>());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "engine binary not found at " + engine.string());
    }
    {
        testing::make_unstartable(engine);
        EngineState state;
        Status status =
            engine_run(state, beside_fake_host, {"hello"}, std::make_shared<CollectingSink>());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "failed to launch engine: " + testing::unstartable_text(engine));
        EXPECT_EQ(state.next_run_number.load(), 0u);  // no engine started
    }
    {
        EngineState state;
        Status status = engine_run(state, kBesideTest, {"hello", std::string("a\0b", 3)},
                                   std::make_shared<CollectingSink>());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "failed to launch engine: " + testing::nul_argument_text());
    }
    EXPECT_EQ(engine_path_beside("KeloOffice").ok(), false);
    EXPECT_EQ(engine_path_beside("KeloOffice").error(), "executable has no parent directory");
    fs::remove_all(dir);
}

TEST(ControlLines, OtherVerbsHaveTheirStdinClosedAndTakeNoControlLines) {
    EngineState state;
    auto sink = std::make_shared<CollectingSink>();
    // The end of its stdin, waited for rather than given a time to come.
    std::thread hello([&] {
        (void)engine_run(state, kBesideTest, {"hello", "wait-stdin-eof", "sleep:200"}, sink);
    });
    ASSERT_TRUE(sink->wait_for(R"({"stdinEof":true})"));
    Status cancel = engine_cancel(state, std::nullopt);
    hello.join();
    ASSERT_FALSE(cancel.ok());
    EXPECT_EQ(cancel.error(), "no engine process running");
    EXPECT_EQ(engine_respond(state, "p1", "yes").error(), "no engine process running");
}

TEST(ControlLines, ReachOnlyTheRunEngineAsExactBytes) {
    EngineState state;
    auto run_sink = std::make_shared<CollectingSink>();
    std::thread run([&] {
        (void)engine_run(
            state, kBesideTest,
            {"run", "--action", "install", "--apps", "scribo", "stdin-state", "read-lines:3"},
            run_sink);
    });
    // stdin-state gives the engine 300 ms to see an end of input; a run engine's stdin stays open.
    ASSERT_TRUE(run_sink->wait_for(R"({"stdin":"open"})"));
    // Another verb meanwhile: its stdin ends at once and the run keeps the control lines.
    auto hello_sink = std::make_shared<CollectingSink>();
    ASSERT_TRUE(engine_run(state, kBesideTest, {"hello", "wait-stdin-eof"}, hello_sink).ok());
    EXPECT_EQ(hello_sink->records(), std::vector<std::string>{R"({"stdinEof":true})"});

    EXPECT_TRUE(engine_respond(state, "p1", "yes").ok());
    EXPECT_TRUE(engine_cancel(state, std::nullopt).ok());
    EXPECT_TRUE(engine_cancel(state, "tabulo").ok());
    run.join();
    const nlohmann::json expected = {
        {"stdin",
         "{\"answer\":\"yes\",\"id\":\"p1\",\"type\":\"prompt-response\"}\n"
         "{\"type\":\"cancel\"}\n{\"app\":\"tabulo\",\"type\":\"cancel\"}\n"}};
    EXPECT_EQ(run_sink->records().back(), expected.dump());
    // The finished run gave its stdin back.
    EXPECT_EQ(engine_cancel(state, std::nullopt).error(), "no engine process running");
}

TEST(ControlLines, ANewerRunTakesOverAndTheOlderLeavesItAlone) {
    EngineState state;
    auto first = std::make_shared<CollectingSink>();
    auto second = std::make_shared<CollectingSink>();
    std::thread run1([&] {
        (void)engine_run(state, kBesideTest, {"run", R"(out:{"ready":1})", "wait-stdin-eof"},
                         first);
    });
    ASSERT_TRUE(first->wait_for(R"({"ready":1})"));
    std::thread run2([&] {
        (void)engine_run(state, kBesideTest, {"run", R"(out:{"ready":2})", "read-lines:1"}, second);
    });
    ASSERT_TRUE(second->wait_for(R"({"ready":2})"));
    // Two engines run at once; the second holds nothing of the first's, so
    // replacing the first's pipe end ends its stdin and it finishes first.
    ASSERT_TRUE(first->wait_for(R"({"stdinEof":true})"));
    run1.join();
    {
        std::lock_guard guard(state.lock);
        ASSERT_TRUE(state.active_run.has_value());
        EXPECT_EQ(state.active_run->run_number, 1u);
    }
    EXPECT_TRUE(engine_cancel(state, std::nullopt).ok());
    run2.join();
    EXPECT_EQ(second->records().back(), R"({"stdin":"{\"type\":\"cancel\"}\n"})");
    EXPECT_EQ(state.next_run_number.load(), 2u);
}

// A "run" engine that never reads its input: control lines to it fail after
// the time limit with their own text, one writer at a time, and meanwhile
// other engines start and finish as usual.
TEST(ControlLines, AnEngineThatDoesNotReadHoldsUpNothingElse) {
    platform::prepare_process();  // the write left behind ends with EPIPE, not SIGPIPE
    EngineState state;
    state.control_write_limit = std::chrono::milliseconds(300);
    const std::string timed_out = control_line_timed_out(state.control_write_limit);
    EXPECT_EQ(timed_out, "stdin write failed: the engine has not read its input for 0.3 s");
    auto run_sink = std::make_shared<CollectingSink>();
    std::atomic<bool> run_finished{false};
    // The engine goes on until the test lets it: however slow the machine,
    // everything below happens while it runs.
    const fs::path go_on = testing::scratch_dir("not-reading") / "go-on";
    std::thread run([&] {
        (void)engine_run(state, kBesideTest,
                         {"run", R"(out:{"ready":1})", "wait-file:" + go_on.string()}, run_sink);
        run_finished = true;
    });
    ASSERT_TRUE(run_sink->wait_for(R"({"ready":1})"));

    Status big;
    std::thread writer([&] { big = engine_respond(state, "p1", std::string(4 << 20, 'a')); });
    auto hello = std::make_shared<CollectingSink>();
    EXPECT_TRUE(engine_run(state, kBesideTest, {"hello", "out:1"}, hello).ok());
    EXPECT_EQ(hello->records(), std::vector<std::string>{"1"});
    writer.join();
    std::vector<Status> cancels(3);
    std::vector<std::thread> cancelling;
    for (Status& cancel : cancels) {
        cancelling.emplace_back([&] { cancel = engine_cancel(state, std::nullopt); });
    }
    for (std::thread& t : cancelling) t.join();
    EXPECT_FALSE(run_finished) << "all of this happened while the engine still ran";
    // No early return before the engine is let go and joined.
    EXPECT_EQ(big.ok() ? "" : big.error(), timed_out);
    for (const Status& cancel : cancels) EXPECT_EQ(cancel.ok() ? "" : cancel.error(), timed_out);
    std::ofstream(go_on) << "go\n";
    run.join();
    fs::remove_all(go_on.parent_path());
}

TEST(ControlLines, AnEngineThatHasGoneGivesTheBrokenPipeText) {
    platform::prepare_process();  // as the host does at start: on POSIX, no death by SIGPIPE
    Result<fs::path> engine = resolve_engine_path();
    ASSERT_TRUE(engine.ok());
    // The engine lets go of its stdin and says so before it exits: under Wine
    // a process's handles may close a moment after waiting for it returns.
    Result<std::unique_ptr<ChildProcess>> child =
        spawn_process({engine.value(),
                       {"close-stdin", "out:closed", "exit:0"},
                       StdioMode::Pipes,
                       CreationFlags::NoWindow});
    ASSERT_TRUE(child.ok());
    std::unique_ptr<PipeWriter> in = child.value()->take_stdin();
    EXPECT_EQ(testing::read_all(*child.value()->take_stdout()), "closed\n");
    ASSERT_TRUE(child.value()->wait().ok());

    EngineState state;
    state.active_run = ActiveRun{std::make_shared<ControlPipe>(std::move(in)), 7};
    Status status = engine_cancel(state, "scribo");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "stdin write failed: " + testing::broken_pipe_text());
    EXPECT_TRUE(state.active_run.has_value());  // the pipe end stays where it was
}

}  // namespace
}  // namespace kelo

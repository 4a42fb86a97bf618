// The Windows process backend and the engine bridge on it, with real child
// processes and pipes: the scripted fixture engine sits beside this test as
// KeloOfficeInstaller.exe.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "../collecting_sink.hpp"
#include "engine_bridge.hpp"
#include "startup.hpp"
#include "test_support.hpp"
#include "win_util.hpp"

namespace kelo {
namespace {

using testing::CollectingSink;
namespace fs = std::filesystem;

const EngineLocator kBesideTest = [] { return resolve_engine_path(); };

std::string log_record(std::string_view level, std::string_view message) {
    return make_log_record(level, message);
}

TEST(Arguments, ArriveUnchangedInTheEnginesArgvAndCommandLineToArgvW) {
    const std::vector<std::string> cases = {
        "plain",
        "two words",
        "",
        " ",
        "tab\there",
        "line\nbreak",
        "say \"hi\"",
        "\"",
        "a\"b c\"d",
        "\\",
        "a\\b",
        "a\\\\b",
        "back\\\"quote",              // one backslash before a quote
        "runs\\\\\\\"x y",            // three backslashes before a quote, and a blank
        "C:\\Program Files\\Kelo\\",  // a trailing backslash inside quotes
        "C:\\dir\\",
        "ends in two \\\\",
        "\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d \xc3\xa9",  // Tamil, é
        "\xf0\x9f\x98\x80",  // outside the BMP: a surrogate pair on Windows
        "%PATH% ^&|<> !x!",  // no shell between host and engine
        "--apps",
        "/S",
    };
    std::vector<std::string> args = {"echo-args"};
    args.insert(args.end(), cases.begin(), cases.end());
    EngineState state;
    auto sink = std::make_shared<CollectingSink>();
    ASSERT_TRUE(engine_run(state, kBesideTest, args, sink).ok());
    ASSERT_EQ(sink->records().size(), 1u);
    const nlohmann::json got = nlohmann::json::parse(sink->records().front());
    const nlohmann::json expected(args);
    EXPECT_EQ(got.at("argv"), expected);
    EXPECT_EQ(got.at("parsed"), expected);
}

TEST(Arguments, ThatCannotTravelOnACommandLineAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("a\0b", 3), win::error_text(ERROR_INVALID_PARAMETER)},
        {"\xff", win::error_text(ERROR_NO_UNICODE_TRANSLATION)},
    };
    for (const auto& [argument, cause] : cases) {
        EngineState state;
        Status status = engine_run(state, kBesideTest, {"echo-args", argument},
                                   std::make_shared<CollectingSink>());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "failed to launch engine: " + cause);
    }
}

// While an engine starts, its pipe ends are inheritable for a moment. A child
// started at that moment on another thread must not take them along: the
// test's own inheritable pipe stands for them here. With the child still
// running, closing the test's write end must end that pipe at once.
TEST(Handles, AChildGetsItsOwnStreamsAndNothingElse) {
    for (StdioMode mode : {StdioMode::Pipes, StdioMode::Inherit}) {
        SCOPED_TRACE(mode == StdioMode::Pipes ? "pipes" : "the host's own streams");
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = nullptr, write_end = nullptr;
        ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
        win::UniqueHandle other_read(read_end), other_write(write_end);

        // With StdioMode::Inherit the child shares the test's stdin and stdout:
        // make them pipes the test controls while it starts.
        HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
        ASSERT_TRUE(::CreatePipe(&in_read, &in_write, nullptr, 0));
        ASSERT_TRUE(::CreatePipe(&out_read, &out_write, nullptr, 0));
        win::UniqueHandle own_in_read(in_read), own_in_write(in_write), own_out_read(out_read),
            own_out_write(out_write);
        HANDLE saved_in = ::GetStdHandle(STD_INPUT_HANDLE);
        HANDLE saved_out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        ::SetStdHandle(STD_INPUT_HANDLE, in_read);
        ::SetStdHandle(STD_OUTPUT_HANDLE, out_write);
        Result<std::unique_ptr<ChildProcess>> child = spawn_process(
            {resolve_engine_path().value(), {"wait-stdin-eof"}, mode, CreationFlags::NoWindow});
        ::SetStdHandle(STD_INPUT_HANDLE, saved_in);
        ::SetStdHandle(STD_OUTPUT_HANDLE, saved_out);
        own_in_read.reset();
        own_out_write.reset();
        ASSERT_TRUE(child.ok()) << child.error();

        other_write.reset();
        DWORD available = 0;
        EXPECT_FALSE(::PeekNamedPipe(other_read.get(), nullptr, 0, nullptr, &available, nullptr));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));

        // The child is still waiting for the end of its stdin; ending it lets the child go.
        std::unique_ptr<PipeWriter> in = child.value()->take_stdin();
        std::unique_ptr<PipeReader> out = child.value()->take_stdout();
        EXPECT_EQ(in == nullptr, mode == StdioMode::Inherit);
        in.reset();
        own_in_write.reset();
        // Pipes: the child's own stdout; otherwise the test's stdout, which it shared.
        std::string said = mode == StdioMode::Pipes ? testing::read_all(*out)
                                                    : testing::read_all(own_out_read.get());
        EXPECT_EQ(said, "{\"stdinEof\":true}\n");
        Result<int> status = child.value()->wait();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(status.value(), 0);
    }
}

TEST(EngineRun, ForwardsJsonAndTurnsOtherLinesIntoLogRecords) {
    EngineState state;
    auto sink = std::make_shared<CollectingSink>();
    Status status = engine_run(state, kBesideTest,
                               {"hello", "out:plain text", R"(out:  {"type":"hello","v":1}  )",
                                "outhex:", "outhex:7b2261223a317d0d0a", "err: from stderr ",
                                "out:42", R"(out:{"last":true})", "exit:9"},
                               sink);
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(sink->wait_for(log_record("info", "from stderr")));
    std::vector<std::string> stdout_records;
    for (const std::string& r : sink->records()) {
        if (r != log_record("info", "from stderr")) stdout_records.push_back(r);
    }
    // The zero-byte write in the middle is not the end of the stream. (Windows
    // completes a pending read with zero bytes for it; Wine delivers nothing.)
    EXPECT_EQ(stdout_records, (std::vector<std::string>{
                                  log_record("warn", "plain text"),
                                  R"({"type":"hello","v":1})",
                                  R"({"a":1})",
                                  "42",
                                  R"({"last":true})",
                              }));
}

TEST(EngineRun, InvalidUtf8StopsTheStreamWithoutHangingTheEngine) {
    EngineState state;
    auto sink = std::make_shared<CollectingSink>();
    // After the bad line the engine writes far more than a pipe holds: its
    // writes must fail (the host's end is closed), not block forever.
    Status status =
        engine_run(state, kBesideTest,
                   {"hello", "out:1", "outhex:41ff0a", "out:2", "spam:2000000", "exit:0"}, sink);
    ASSERT_TRUE(status.ok());
    // The engine's failed write, like the host's, is ERROR_NO_DATA.
    const std::string write_failed =
        log_record("info", "stdout write failed: " + win::error_text(ERROR_NO_DATA));
    ASSERT_TRUE(sink->wait_for(write_failed));
    EXPECT_EQ(sink->records(), (std::vector<std::string>{"1", write_failed}));
}

TEST(EngineRun, FailureTexts) {
    const fs::path dir = testing::scratch_dir("engine-missing");
    const fs::path fake_host = dir / "KeloOffice.exe";
    const EngineLocator beside_fake_host = [&] { return engine_path_beside(fake_host); };
    {
        EngineState state;
        Status status =
            engine_run(state, beside_fake_host, {"hello"}, std::make_shared<CollectingSink>());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(),
                  "engine binary not found at " + (dir / "KeloOfficeInstaller.exe").string());
    }
    {
        std::ofstream(dir / "KeloOfficeInstaller.exe") << "not a program\n";
        EngineState state;
        Status status =
            engine_run(state, beside_fake_host, {"hello"}, std::make_shared<CollectingSink>());
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "failed to launch engine: Bad EXE format for " +
                                      (dir / "KeloOfficeInstaller.exe").string() + ".");
        EXPECT_EQ(state.next_run_number.load(), 0u);  // no engine started
    }
    fs::remove_all(dir);
}

TEST(ControlLines, ReachOnlyTheRunEngineAsExactBytes) {
    EngineState state;
    auto run_sink = std::make_shared<CollectingSink>();
    std::thread run([&] {
        (void)engine_run(state, kBesideTest,
                         {"run", "--action", "install", "--apps", "scribo", R"(out:{"ready":true})",
                          "read-lines:3"},
                         run_sink);
    });
    ASSERT_TRUE(run_sink->wait_for(R"({"ready":true})"));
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

TEST(ControlLines, ANewerRunTakesOverAndTheOlderSeesItsStdinEnd) {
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
    // replacing the first's pipe end ends its stdin and it finishes.
    ASSERT_TRUE(first->wait_for(R"({"stdinEof":true})"));
    run1.join();
    EXPECT_TRUE(engine_cancel(state, std::nullopt).ok());
    run2.join();
    EXPECT_EQ(second->records().back(), R"({"stdin":"{\"type\":\"cancel\"}\n"})");
    EXPECT_EQ(state.next_run_number.load(), 2u);
}

TEST(ControlLines, AnEngineThatHasGoneGivesTheBrokenPipeText) {
    // The engine lets go of its stdin and says so before it exits: under Wine
    // a process's handles may close a moment after waiting for it returns.
    Result<std::unique_ptr<ChildProcess>> child =
        spawn_process({resolve_engine_path().value(),
                       {"close-stdin", "out:closed", "exit:0"},
                       StdioMode::Pipes,
                       CreationFlags::NoWindow});
    ASSERT_TRUE(child.ok());
    std::unique_ptr<PipeWriter> in = child.value()->take_stdin();
    EXPECT_EQ(testing::read_all(*child.value()->take_stdout()), "closed\n");
    ASSERT_TRUE(child.value()->wait().ok());

    EngineState state;
    state.active_run = ActiveRun{std::move(in), 7};
    Status status = engine_cancel(state, "scribo");
    ASSERT_FALSE(status.ok());
    // Windows reports a write to a pipe without a reader as ERROR_NO_DATA.
    EXPECT_EQ(status.error(), "stdin write failed: " + win::error_text(ERROR_NO_DATA));
    EXPECT_TRUE(state.active_run.has_value());  // the pipe end stays where it was
}

}  // namespace
}  // namespace kelo

// What only the Windows process backend has to get right, with real child
// processes and pipes: arguments through a command line, and handle
// inheritance. The scripted fixture engine sits beside this test as
// KeloOfficeInstaller.exe; the bridge's own cases are ../test_engine_bridge.cpp.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../collecting_sink.hpp"
#include "engine_bridge.hpp"
#include "process_windows.hpp"
#include "startup.hpp"
#include "test_support.hpp"
#include "win_util.hpp"

namespace kelo {
namespace {

using testing::CollectingSink;

const EngineLocator kBesideTest = [] { return resolve_engine_path(); };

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

// Wine shows no console window either way, so the flags are checked where
// they are chosen: an engine run (pipes, a handle list) gets CREATE_NO_WINDOW,
// the silent launcher and the file manager no window flag at all.
TEST(CreationFlags, NoConsoleWindowOnlyForBackgroundConsolePrograms) {
    struct Case {
        CreationFlags flags;
        win::HandleList list;
        DWORD expected;
    };
    const std::vector<Case> cases = {
        {CreationFlags::NoWindow, win::HandleList::Present,
         CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT},
        {CreationFlags::NoWindow, win::HandleList::Absent, CREATE_NO_WINDOW},
        {CreationFlags::None, win::HandleList::Present, EXTENDED_STARTUPINFO_PRESENT},
        {CreationFlags::None, win::HandleList::Absent, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::creation_flags(c.flags, c.list), c.expected)
            << static_cast<int>(c.flags) << " " << static_cast<int>(c.list);
    }
}

}  // namespace
}  // namespace kelo

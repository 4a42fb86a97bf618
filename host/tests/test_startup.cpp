// Mode choice, the silent launcher through the real KeloOffice binary, and
// open_app through a stand-in `gio` on PATH.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "host_commands.hpp"
#include "process_support.hpp"
#include "startup.hpp"

namespace kelo {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_file;
using testing::run_program;

TEST(Mode, OnlyTheFiveExactSwitchesAreSilent) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    };
    const std::vector<Case> cases = {
        {{"/opt/kelo/KeloOffice"}, Mode::Interactive},
        {{"/opt/kelo/KeloOffice", "/S"}, Mode::Silent},
        {{"/opt/kelo/KeloOffice", "install", "/s"}, Mode::Silent},
        {{"/opt/kelo/KeloOffice", "/silent"}, Mode::Silent},
        {{"/opt/kelo/KeloOffice", "/Silent"}, Mode::Silent},
        {{"/opt/kelo/KeloOffice", "--silent", "install"}, Mode::Silent},
        {{"--silent"}, Mode::Silent},  // the program path counts too
        {{"/opt/kelo/KeloOffice", "/SILENT"}, Mode::Interactive},
        {{"/opt/kelo/KeloOffice", "-s"}, Mode::Interactive},
        {{"/opt/kelo/KeloOffice", "--Silent"}, Mode::Interactive},
        {{"/opt/kelo/KeloOffice", "--silent=1"}, Mode::Interactive},
        {{"/opt/kelo/KeloOffice", " /S"}, Mode::Interactive},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_mode(c.args), c.mode) << c.args.back();
}

enum class Engine { Present, Missing, NotExecutable, DanglingLink };

class SilentLauncher : public ::testing::Test {
  protected:
    fs::path make_install(Engine engine) {
        dir_ = fs::temp_directory_path() / ("kelo-silent-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(KELO_HOST_BINARY, dir_ / "KeloOffice");
        const fs::path fixture = resolve_engine_path().value();
        if (engine == Engine::Present) fs::copy_file(fixture, dir_ / "KeloOfficeInstaller");
        if (engine == Engine::NotExecutable) {
            std::ofstream(dir_ / "KeloOfficeInstaller") << "#!/bin/sh\nexit 0\n";
            ::chmod((dir_ / "KeloOfficeInstaller").c_str(), 0644);
        }
        if (engine == Engine::DanglingLink) {
            fs::create_symlink(dir_ / "gone", dir_ / "KeloOfficeInstaller");
        }
        args_file_ = dir_ / "engine-args";
        ::setenv("KELO_FIXTURE_ARGS_FILE", args_file_.c_str(), 1);
        ::setenv("KELO_FIXTURE_EXIT", "7", 1);
        return dir_ / "KeloOffice";
    }
    void TearDown() override {
        ::unsetenv("KELO_FIXTURE_ARGS_FILE");
        ::unsetenv("KELO_FIXTURE_EXIT");
        fs::remove_all(dir_);
    }
    fs::path dir_, args_file_;
};

TEST_F(SilentLauncher, PassesTheArgumentsAndTheExitCode) {
    const std::vector<std::vector<std::string>> cases = {
        {"/S", "uninstall", "--apps", "scribo"},
        {"--silent", "install", "--apps", "scribo"},
        {"update", "/silent", "--apps", "tabulo,vistro", "--source", "/srv/two words"},
    };
    const fs::path host = make_install(Engine::Present);
    for (const std::vector<std::string>& args : cases) {
        fs::remove(args_file_);
        Outcome outcome = run_program(host, args);
        EXPECT_EQ(outcome.status, 7) << outcome.err;
        // The fixture engine records the arguments it got as a JSON array.
        EXPECT_EQ(read_file(args_file_), nlohmann::json(args).dump());
    }
}

TEST_F(SilentLauncher, MissingAndUnstartableEngines) {
    // A link to nothing is no engine either.
    for (Engine engine : {Engine::Missing, Engine::DanglingLink}) {
        const fs::path host = make_install(engine);
        Outcome outcome = run_program(host, {"/S", "install", "--apps", "scribo"});
        EXPECT_EQ(outcome.status, 3);
        EXPECT_EQ(outcome.err, "installer engine not found next to the installer executable\n");
        Result<fs::path> found = engine_path_beside(host);
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(),
                  "engine binary not found at " + (dir_ / "KeloOfficeInstaller").string());
        TearDown();
    }
    {
        Outcome outcome =
            run_program(make_install(Engine::NotExecutable), {"/S", "install", "--apps", "scribo"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, "failed to launch engine-cli: Permission denied\n");
    }
}

TEST_F(SilentLauncher, AllCapitalsIsNotSilent) {
    const fs::path host = make_install(Engine::Present);
    // Without a display the interactive shell cannot start: that proves the
    // mode, and the engine was never run.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    Outcome outcome = run_program(host, {"/SILENT"});
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_NE(outcome.status, 0);
    EXPECT_EQ(outcome.err.rfind("error while running Kelo Office Apps Installer: ", 0), 0u)
        << outcome.err;
    EXPECT_FALSE(fs::exists(args_file_));
}

// Without a display the window cannot open: a run that ends with 0 there opened none.
class NoDisplay {
  public:
    NoDisplay() : display_(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    ~NoDisplay() {
        if (!display_.empty()) ::setenv("DISPLAY", display_.c_str(), 1);
    }

  private:
    std::string display_;
};

TEST_F(SilentLauncher, HelpAndVersionPrintWithoutAWindowInEitherMode) {
    const fs::path host = make_install(Engine::Present);
    // The usage names the program as it was started.
    fs::create_symlink(host, dir_ / "kelo-office-installer");
    const NoDisplay no_display;
    struct Case {
        fs::path program;
        std::vector<std::string> args;
        std::string starts;
    };
    const std::vector<Case> cases = {
        {host, {"--help"}, "Usage: KeloOffice --silent install --apps ID[,ID...]"},
        {host, {"/?"}, "Usage: KeloOffice --silent install"},
        {host, {"--silent", "install", "--help"}, "Usage: KeloOffice --silent install"},
        {dir_ / "kelo-office-installer", {"/S", "--help"}, "Usage: kelo-office-installer "},
        {host, {"--version"}, "Kelo Office Apps Installer 0.0.2\n"},
        {host, {"/s", "--version"}, "Kelo Office Apps Installer 0.0.2\n"},
    };
    for (const Case& c : cases) {
        Outcome outcome = run_program(c.program, c.args);
        EXPECT_EQ(outcome.status, 0) << c.args.front() << outcome.err;
        EXPECT_EQ(outcome.out.rfind(c.starts, 0), 0u) << outcome.out;
        EXPECT_EQ(outcome.err, "");
        EXPECT_FALSE(fs::exists(args_file_)) << "the engine was started";
    }
    // What an administrator runs, and nothing of what the window asks the engine.
    const std::string usage = run_program(host, {"--help"}).out;
    for (std::string_view part : {"--silent update --apps", "--silent uninstall --apps",
                                  "--install-dir DIR", "--source SOURCE", "scribo, tabulo"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    for (std::string_view part : {"hello", "check-updates", "disk-free", "export-logs", "KELO_"})
        EXPECT_EQ(usage.find(part), std::string::npos) << part;
}

TEST_F(SilentLauncher, BadUsageEndsWithTheUsageAndTwoBeforeTheEngineStarts) {
    const fs::path host = make_install(Engine::Present);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string apps = " (the apps are scribo, tabulo, vistro, pagino)";
    const std::vector<Case> cases = {
        // An id that is not an app's, whatever its letters.
        {{"--silent", "install", "--apps", "Scribo"}, "\"Scribo\" is not an app" + apps},
        {{"--silent", "install", "--apps", "SCRIBO"}, "\"SCRIBO\" is not an app" + apps},
        {{"--silent", "install", "--apps", "notepad"}, "\"notepad\" is not an app" + apps},
        {{"/S", "uninstall", "--apps", "scribo,"}, "\"\" is not an app" + apps},
        {{"/S"}, "no action given (install, update or uninstall)"},
        {{"/S", "remove", "--apps", "scribo"},
         "unknown action \"remove\" (install, update or uninstall)"},
        {{"/S", "install"}, "--apps is required"},
        {{"/S", "install", "--apps"}, "option --apps needs a value"},
        {{"/S", "uninstall", "--apps", "scribo", "--source", "/srv"},
         "unknown option \"--source\" for uninstall"},
        {{"/S", "install", "--apps", "scribo", "--apps", "tabulo"}, "option --apps given twice"},
    };
    for (const Case& c : cases) {
        Outcome outcome = run_program(host, c.args);
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_EQ(outcome.err,
                  "KeloOffice: " + c.message + "\n\n" + run_program(host, {"--help"}).out);
        EXPECT_FALSE(fs::exists(args_file_)) << "the engine was started";
    }
}

class OpenApp : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelo-open-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        record_ = dir_ / "gio-args";
        std::ofstream(dir_ / "bin" / "gio")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record_.string() << ".tmp'\n/bin/mv '"
            << record_.string() << ".tmp' '" << record_.string() << "'\n";
        ::chmod((dir_ / "bin" / "gio").c_str(), 0755);
        old_path_ = std::getenv("PATH");
        ::setenv("PATH", (dir_ / "bin").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // The stand-in runs on its own; wait (bounded) for what it recorded.
    std::string recorded() {
        for (int i = 0; i < 500 && !fs::exists(record_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string text = read_file(record_);
        fs::remove(record_);
        return text;
    }
    fs::path dir_, record_;
    std::string old_path_;
};

TEST_F(OpenApp, HandsTheOpenerAFileUriThatCannotBeAnOption) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/Kelo Scribo/scribo", "open\nfile:///opt/Kelo%20Scribo/scribo\n"},
        {"/tmp/--help", "open\nfile:///tmp/--help\n"},
        {"/tmp/a'b\"c;$(rm)\n", "open\nfile:///tmp/a%27b%22c%3B%24%28rm%29%0A\n"},
        {"/does/not/exist", "open\nfile:///does/not/exist\n"},
    };
    for (const auto& [path, args] : cases) {
        Status status = open_app(path);
        EXPECT_TRUE(status.ok()) << path;
        EXPECT_EQ(recorded(), args) << path;
    }
}

// Nothing is resolved against the host's own working folder.
TEST_F(OpenApp, AnEmptyOrRelativePathIsRefused) {
    for (std::string path : {"", "-x", "scribo", "./scribo", "~/x"}) {
        Status status = open_app(path);
        ASSERT_FALSE(status.ok()) << path;
        EXPECT_EQ(status.error(), "failed to open app at " + path + ": not an absolute path");
    }
    EXPECT_FALSE(fs::exists(record_)) << "the opener was started";
}

TEST_F(OpenApp, FailsOnlyWhenTheOpenerCannotStart) {
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    Status status = open_app("/opt/app");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "failed to open app at /opt/app: No such file or directory");
}

}  // namespace
}  // namespace kelo

// Mode choice, the silent launcher and the administrator's command line through
// the real KeloOffice binary, and open_app in a desktop of the test's own.

#include <glib.h>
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

// open_app through the desktop's own machinery (GIO) in a desktop of the test's
// own: its XDG folders name one program, a viewer for text files that notes what
// it was given; nothing of the machine's desktop is seen, so folders have no
// program at all.
class OpenApp : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ =
            new fs::path(fs::temp_directory_path() / ("kelo-open-" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_ / "data" / "applications");
        fs::create_directories(*dir_ / "config");
        fs::create_directories(*dir_ / "system");
        // The type of a file is read from the system's MIME database.
        fs::create_directory_symlink("/usr/share/mime", *dir_ / "system" / "mime");
        write_script(*dir_ / "viewer", "printf '%s\\n' \"$@\" > '" + record().string() +
                                           ".tmp'\n/bin/mv '" + record().string() + ".tmp' '" +
                                           record().string() + "'\n");
        std::ofstream(*dir_ / "data" / "applications" / "kelo-test-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Viewer\nExec="
            << (*dir_ / "viewer").string() << " %u\nMimeType=text/plain;\n";
        std::ofstream(*dir_ / "config" / "mimeapps.list")
            << "[Default Applications]\ntext/plain=kelo-test-viewer.desktop\n";
        // Read once, when GIO is first used in this process: set before any test.
        ::setenv("XDG_DATA_HOME", (*dir_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (*dir_ / "system").c_str(), 1);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static void write_script(const fs::path& file, const std::string& body) {
        std::ofstream(file) << "#!/bin/sh\n" << body;
        ::chmod(file.c_str(), 0755);
    }
    static fs::path record() { return *dir_ / "opened"; }
    // The started program runs on its own; wait (bounded) for what it noted.
    static std::string recorded(const fs::path& file) {
        for (int i = 0; i < 500 && !fs::exists(file); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string text = read_file(file);
        fs::remove(file);
        return text;
    }
    static fs::path* dir_;
};

fs::path* OpenApp::dir_ = nullptr;

TEST_F(OpenApp, StartsAnAppsDesktopEntryByItsOwnCommand) {
    const fs::path folder = *dir_ / "Kelo Scribo";
    fs::create_directories(folder);
    const fs::path started = *dir_ / "started";
    write_script(folder / "kelo-scribo", "echo \"$# $0\" > '" + started.string() + "'\n");
    const fs::path entry = *dir_ / "data" / "applications" / "com.kelo.office.scribo.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Kelo Scribo\nExec=\""
                         << (folder / "kelo-scribo").string() << "\"\n";
    Status status = open_app(entry.string());
    ASSERT_TRUE(status.ok()) << status.error();
    // No file is handed to it.
    EXPECT_EQ(recorded(started), "0 " + (folder / "kelo-scribo").string() + "\n");
}

TEST_F(OpenApp, HandsAFileToItsDefaultProgramWhole) {
    // GIO hands it over as a URI, which the program gets as the file's absolute path:
    // never one of its options, blanks and quotes and all.
    for (std::string name : {"notes.txt", "--help.txt", "two words.txt", "a'b\"c;$(rm).txt"}) {
        const fs::path file = *dir_ / name;
        std::ofstream(file) << "text\n";
        Status status = open_app(file.string());
        ASSERT_TRUE(status.ok()) << name << ": " << status.error();
        EXPECT_EQ(recorded(record()), file.string() + "\n");
    }
}

TEST_F(OpenApp, AFailureToHandOverFailsWithWhy) {
    const fs::path folder = *dir_ / "a folder";
    fs::create_directories(folder);
    const fs::path broken = *dir_ / "broken.desktop";
    std::ofstream(broken) << "not an entry\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {folder.string(), "No application is registered as handling this file"},
        {broken.string(), "not a desktop entry that can be started"},
    };
    for (const auto& [path, why] : cases) {
        Status status = open_app(path);
        ASSERT_FALSE(status.ok()) << path;
        EXPECT_EQ(status.error(), "failed to open app at " + path + ": " + why);
    }
    // A path that is not there cannot be handed over either.
    Status gone = open_app("/does/not/exist");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().rfind("failed to open app at /does/not/exist: ", 0), 0u);
    EXPECT_FALSE(fs::exists(record())) << "a program was started";
}

// Nothing is resolved against the host's own working folder.
TEST_F(OpenApp, AnEmptyOrRelativePathIsRefused) {
    for (std::string path : {"", "-x", "scribo", "./scribo", "~/x"}) {
        Status status = open_app(path);
        ASSERT_FALSE(status.ok()) << path;
        EXPECT_EQ(status.error(), "failed to open app at " + path + ": not an absolute path");
    }
}

}  // namespace
}  // namespace kelo

// The apps' menu entries: made with the install, launched by the desktop's own launcher
// (GLib's `gio launch`, as a file manager or menu would), removed with the uninstall.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine_process.hpp"

// Installs scribo through the engine and checks that the desktop entry on disk, the install result
// and a fresh hello agree on how the app is opened. The launcher's exit status and the app's log
// are two separate signals, joined by a state folder under the test's own folder: the spawned
// process is pointed there, and the log is read back from there. That folder has to be emptied
// before each launch. Where there is no entry, the app's folder is expected as the path instead.
extern char** environ;

namespace kelo::test {
namespace {

const fs::path kGio = "/usr/bin/gio";

class MenuEntryTest : public EngineTest {
  protected:
    [[nodiscard]] fs::path entry() const {
        return temp_ / "xdg-data" / "applications" / "com.kelo.office.scribo.desktop";
    }
    [[nodiscard]] Json scribo_in_hello() const {
        const auto hello = run({"hello"});
        EXPECT_EQ(hello.exitCode, 0) << hello.stderrText;
        for (const auto& app : hello.records.front()["apps"])
            if (app["id"] == "scribo") return app;
        return nullptr;
    }

    // `gio launch ENTRY` with the test's state folder and no display; its exit status.
    [[nodiscard]] int launch(const fs::path& desktop_entry) const {
        std::vector<std::string> env_strings;
        // The names are matched with their "=", so a variable that merely starts with the same
        // letters is kept. XDG_STATE_HOME is dropped here because it is added again below, and two
        // values for one name would leave it open which one counts.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string item = *e;
            if (item.rfind("DISPLAY=", 0) == 0 || item.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                item.rfind("XDG_STATE_HOME=", 0) == 0)
                continue;
            env_strings.push_back(item);
        }
        env_strings.push_back("XDG_STATE_HOME=" + (temp_ / "state").string());
        std::vector<char*> envp;
        // These pointers lead into the strings of env_strings, so they are taken only once that
        // vector is complete: a later push_back could move the strings.
        for (auto& item : env_strings) envp.push_back(item.data());
        envp.push_back(nullptr);
        std::string program = kGio.string(), verb = "launch", path = desktop_entry.string();
        std::vector<char*> argv{program.data(), verb.data(), path.data(), nullptr};
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno, and does not search PATH,
        // hence the full path in kGio.
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A launcher ended by a signal gives -1, like one that could not be spawned, so 0 means a
        // normal, successful exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the launcher noted, once it has (bounded wait: it runs on its own).
    [[nodiscard]] std::string launches() const {
        const auto log = temp_ / "state" / "kelo-office" / "scribo.log";
        // At most 100 waits of 50 ms, about 5 seconds. If the log never appears the result is an
        // empty string, which fails the caller's search.
        for (int i = 0; i < 100 && !fs::exists(log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(MenuEntryTest, AnInstalledAppIsLaunchedFromItsEntryWhateverItsFolderIsCalled) {
    if (!fs::exists(kGio)) GTEST_SKIP() << kGio << " (libglib2.0-bin) is not installed";
    for (const std::string name : {"Apps", "two words", "quote\" dollar$ tick` back\\slash",
                                   "-starts with a dash", "ünïcödé"}) {
        SCOPED_TRACE(name);
        const auto location = temp_ / name;
        const auto installed = run(
            {"run", "--action", "install", "--apps", "scribo", "--install-dir", location.string()});
        ASSERT_EQ(installed.exitCode, 0) << installed.stderrText;
        // What the desktop launches is the entry, as the result and hello say.
        EXPECT_EQ(results_by_app(installed.records).at("scribo")["installedPath"],
                  entry().string());
        EXPECT_EQ(scribo_in_hello()["installedPath"], entry().string());

        std::error_code ec;
        // A log left by the previous folder name would end the wait in launches() at once, before
        // this launch has written its own.
        fs::remove_all(temp_ / "state", ec);
        EXPECT_EQ(launch(entry()), 0);
        // The newline closes the match, so the folder must be reported whole, not just as the
        // start of a longer path.
        EXPECT_NE(launches().find("Kelo Scribo 6.0 started in " +
                                  (location / "Kelo Scribo").string() + "\n"),
                  std::string::npos)
            << launches();

        const auto removed = run({"run", "--action", "uninstall", "--apps", "scribo"});
        ASSERT_EQ(removed.exitCode, 0) << removed.stderrText;
        EXPECT_FALSE(fs::exists(entry()));
        EXPECT_TRUE(scribo_in_hello()["installedPath"].is_null());
        EXPECT_EQ(entries_below(entry().parent_path()), std::vector<std::string>{});
    }
}

// In the Exec line of a desktop entry "%" introduces a field code, which sets this folder name
// apart from those above. The install still succeeds, without an entry, and hello gives the app's
// folder.
TEST_F(MenuEntryTest, AFolderNoDesktopCanStartFromIsOpenedByItsFolder) {
    const auto location = temp_ / "100% done";
    const auto installed =
        run({"run", "--action", "install", "--apps", "scribo", "--install-dir", location.string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.stderrText;
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(scribo_in_hello()["installedPath"], (location / "Kelo Scribo").string());
}

TEST_F(MenuEntryTest, AnEntryRemovedByTheUserLeavesTheFolderToOpen) {
    ASSERT_EQ(run({"run", "--action", "install", "--apps", "scribo"}).exitCode, 0);
    fs::remove(entry());
    // No --install-dir was given, so the app lies under the data folder. The same install reported
    // the entry until it was deleted: hello depends on what is on disk now.
    EXPECT_EQ(scribo_in_hello()["installedPath"], (home_ / "apps" / "Kelo Scribo").string());
    // The uninstall goes through all the same.
    EXPECT_EQ(run({"run", "--action", "uninstall", "--apps", "scribo"}).exitCode, 0);
}

}  // namespace
}  // namespace kelo::test

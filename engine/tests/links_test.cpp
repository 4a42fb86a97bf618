// Recovery, tidying and uninstall act only on the real folders the engine made and the
// files its journal names: a folder swapped for a link to a user's folder between two runs
// leaves that folder byte for byte as it was, whatever the next engine is asked to do.
#include <fstream>
#include <iterator>

#include "engine_process.hpp"
#include "release/package.hpp"
#include "release/sha256.hpp"

namespace kelo::test {
namespace {

constexpr int kKilled = 128 + 9;

void write_file(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

class Links : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        location_ = temp_ / "Apps";
        user_ = temp_ / "My Documents";
        const auto package = temp_ / "vistro.tar.gz";
        write_package(package,
                      {{"kelo-vistro", PackageEntry::Kind::File, "#!/bin/sh\necho v1\n",
                        PackageEntry::Mode::Plain},
                       {"README.txt", PackageEntry::Kind::File, "v1", PackageEntry::Mode::Plain},
                       {"lib/vistro-core.bin", PackageEntry::Kind::File, std::string(3000, '1'),
                        PackageEntry::Mode::Plain}});
        catalog_ = custom_catalog([&](Json& c) {
            auto& app = c["apps"][2];
            app["latestVersion"] = "v1";
            app["package"] = package.string();
            app["sizeBytes"] = fs::file_size(package);
            app["requiredBytes"] = 100000;
            app["sha256"] = sha256_of_file(package).value();
        });
    }

    [[nodiscard]] Outcome engine(const std::vector<std::string>& args) const {
        return run(args, {{"KELO_ENGINE_CATALOG", catalog_.string()}});
    }

    [[nodiscard]] std::vector<std::string> install() const {
        return {"run",    "--action",      "install",         "--apps",
                "vistro", "--install-dir", location_.string()};
    }

    // Which rename of an install is its commit, the replacement of the state file: counted
    // in a traced install, since strace filters by call, not by path, where it injects.
    [[nodiscard]] int commit_rename() {
        const auto trace = temp_ / "install.trace";
        wrapper_ = {"strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=renameat"};
        const auto traced = engine(install());
        wrapper_.clear();
        EXPECT_EQ(traced.exitCode, 0) << traced.stderrText;
        std::ifstream in(trace);
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find("renameat(") == std::string::npos) continue;
            ++count;
            // Renamed within the data folder, opened once: the new name is the last one.
            if (line.find(", \"state.json\")") != std::string::npos) return count;
        }
        ADD_FAILURE() << "no rename of the state file in the trace";
        return 0;
    }

    // An install stopped by a kill at its commit: every file is in the app's folder, and
    // the journal says the change is to be taken back.
    void install_stopped_at_commit(int commit) {
        wrapper_ = {"strace",
                    "-f",
                    "-qq",
                    "-o",
                    "/dev/null",
                    "-e",
                    "trace=renameat",
                    "-e",
                    "inject=renameat:signal=SIGKILL:when=" + std::to_string(commit)};
        const auto killed = engine(install());
        wrapper_.clear();
        ASSERT_EQ(killed.exitCode, kKilled) << killed.stderrText;
        ASSERT_TRUE(fs::exists(home_ / "journal" / "vistro.json"));
        ASSERT_FALSE(fs::exists(home_ / "state.json"));
        ASSERT_TRUE(fs::exists(location_ / "Kelo Vistro" / "lib" / "vistro-core.bin"));
    }

    // A folder of the user's holding files named like the app's, and one more.
    void make_user_folder(const std::vector<std::string>& names) {
        for (const auto& name : names) write_file(user_ / name, "the user's own " + name);
        write_file(user_ / "letter.odt", "the user's letter");
    }

    [[nodiscard]] std::string log_text() const {
        std::ifstream in(home_ / "logs" / "engine.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void start_again() {
        fs::remove_all(home_);
        fs::remove_all(location_);
        fs::remove_all(user_);
    }

    fs::path location_;
    fs::path user_;
    fs::path catalog_;
};

const std::vector<std::pair<std::string, std::vector<std::string>>> kVerbs{
    {"hello", {"hello"}},
    {"check-updates", {"check-updates"}},
    {"install", {"run", "--action", "install", "--apps", "vistro"}},
    {"update", {"run", "--action", "update", "--apps", "vistro"}},
    {"uninstall", {"run", "--action", "uninstall", "--apps", "vistro"}},
};

TEST_F(Links, AnAppFolderSwappedForALinkAfterAStopLeavesTheLinkedFolderAlone) {
    const int commit = commit_rename();
    ASSERT_GT(commit, 0);
    for (const auto& [name, args] : kVerbs) {
        SCOPED_TRACE(name);
        start_again();
        install_stopped_at_commit(commit);
        if (HasFatalFailure()) return;
        make_user_folder({"kelo-vistro", "README.txt", "lib/vistro-core.bin"});
        fs::remove_all(location_ / "Kelo Vistro");
        fs::create_directory_symlink(user_, location_ / "Kelo Vistro");
        const auto before = tree_of(user_);

        const auto outcome = engine(args);
        EXPECT_EQ(tree_of(user_), before) << outcome.stderrText;
        EXPECT_TRUE(fs::is_symlink(location_ / "Kelo Vistro"));
        EXPECT_NE(log_text().find("left as it is: " + (location_ / "Kelo Vistro").string()),
                  std::string::npos)
            << log_text();
        // The stopped install is settled all the same: its journal is gone.
        EXPECT_FALSE(fs::exists(home_ / "journal" / "vistro.json"));
    }
}

TEST_F(Links, ALinkInPlaceOfTheDownloadCacheLeavesItsFilesAlone) {
    for (const auto& [name, args] : kVerbs) {
        SCOPED_TRACE(name);
        start_again();
        make_user_folder({"vistro@v1.part", "scribo@6.0.part"});
        fs::create_directories(home_);
        fs::create_directory_symlink(user_, home_ / "cache");
        const auto before = tree_of(user_);

        const auto outcome = engine(args);
        EXPECT_EQ(tree_of(user_), before) << outcome.stderrText;
        EXPECT_TRUE(fs::is_symlink(home_ / "cache"));
        EXPECT_NE(log_text().find("left as it is: " + (home_ / "cache").string()),
                  std::string::npos)
            << log_text();
    }
    // Nothing is downloaded through the link either: the install fails before it starts.
    const auto installed = engine(install());
    EXPECT_EQ(results_by_app(installed.records).at("vistro")["errorCode"], "FILE_SAVE_FAILED");
}

TEST_F(Links, ALocationThatIsALinkIsInstalledToTheFolderItPointsTo) {
    const auto disk = temp_ / "Other disk" / "Apps";
    fs::create_directories(disk);
    fs::create_directories(location_.parent_path());
    fs::create_directory_symlink(disk, location_);

    const auto installed = engine(install());
    ASSERT_EQ(installed.exitCode, 0) << installed.stderrText;
    const auto result = results_by_app(installed.records).at("vistro");
    EXPECT_EQ(result["status"], "installed");
    // Launched from its menu entry, which starts it in the folder the link points to.
    const auto entry = temp_ / "xdg-data" / "applications" / "com.kelo.office.vistro.desktop";
    EXPECT_EQ(result["installedPath"], entry.string());
    std::ifstream entry_file(entry);
    const std::string entry_text(std::istreambuf_iterator<char>(entry_file), {});
    EXPECT_NE(
        entry_text.find("\nExec=\"" + (disk / "Kelo Vistro" / "kelo-vistro").string() + "\"\n"),
        std::string::npos)
        << entry_text;
    EXPECT_EQ(tree_of(disk / "Kelo Vistro"),
              (Tree{{"kelo-vistro", "#!/bin/sh\necho v1\n"},
                    {"README.txt", "v1"},
                    {"lib", "/"},
                    {"lib/vistro-core.bin", std::string(3000, '1')}}));
    // The resolved folder is what is recorded: the engine finds the app there again.
    const auto state = read_json(home_ / "state.json");
    EXPECT_EQ(state["apps"]["vistro"]["location"], disk.string()) << state.dump();

    const auto removed = engine({"run", "--action", "uninstall", "--apps", "vistro"});
    ASSERT_EQ(removed.exitCode, 0) << removed.stderrText;
    EXPECT_EQ(results_by_app(removed.records).at("vistro")["status"], "uninstalled");
    EXPECT_TRUE(fs::is_empty(disk));
    EXPECT_TRUE(fs::is_symlink(location_));
}

}  // namespace
}  // namespace kelo::test

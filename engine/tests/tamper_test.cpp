// Another process of the same computer at work on the engine's files while it runs or
// between runs: what it swaps, plants or links must never be what the engine installs or
// acts on.
#include <archive.h>
#include <archive_entry.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "disk/journal.hpp"
#include "engine_process.hpp"
#include "release/package.hpp"

namespace kelo::test {
namespace {

class Tamper : public EngineTest {
  protected:
    // A file of the user's, with a secret in it, for links to point at.
    [[nodiscard]] fs::path secret(const std::string& name) const {
        const auto file = temp_ / name;
        std::ofstream(file) << kSecret;
        return file;
    }
    static void expect_untouched(const fs::path& file) {
        std::ifstream in(file);
        // Compared as a whole: a file overwritten with a package is not worth printing.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == kSecret) << file;
    }
    static constexpr const char* kSecret = "the user's own secret";
};

// Every entry of a zip archive, by name.
std::map<std::string, std::string> zip_entries(const fs::path& file) {
    std::map<std::string, std::string> entries;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, file.c_str(), 1 << 16) == ARCHIVE_OK) {
        archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            std::string content;
            char block[4096];
            for (la_ssize_t n; (n = archive_read_data(a, block, sizeof block)) > 0;)
                content.append(block, static_cast<std::size_t>(n));
            entries[archive_entry_pathname(e)] = content;
        }
    }
    archive_read_free(a);
    return entries;
}

// Renames `replacement` over the first file of `folder` whose name ends in `suffix`, as soon
// as a writer closes it: the moment a download is complete and before anything reopens it.
class SwapOnClose {
  public:
    SwapOnClose(const fs::path& folder, std::string suffix, fs::path replacement)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
          folder_(folder),
          suffix_(std::move(suffix)),
          replacement_(std::move(replacement)) {
        fs::create_directories(folder);
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE) < 0)
            throw std::runtime_error("inotify failed");
        thread_ = std::thread([this] { loop(); });
    }
    SwapOnClose(const SwapOnClose&) = delete;
    SwapOnClose& operator=(const SwapOnClose&) = delete;
    ~SwapOnClose() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    [[nodiscard]] bool swapped() const { return swapped_; }

  private:
    void loop() {
        alignas(inotify_event) char buffer[4096];
        while (!stop_ && !swapped_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const auto n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? event->name : "";
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (name.size() < suffix_.size() ||
                    name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
                    continue;
                if (std::rename(replacement_.c_str(), (folder_ / name).c_str()) == 0) {
                    swapped_ = true;
                    return;
                }
            }
        }
    }

    int fd_;
    fs::path folder_;
    std::string suffix_;
    fs::path replacement_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> swapped_{false};
    std::thread thread_;
};

TEST_F(Tamper, APackageSwappedAfterItsCheckIsNotWhatIsInstalled) {
    const auto evil = temp_ / "evil.tar.gz";
    write_package(evil, {{"README.txt", PackageEntry::Kind::File, "not the signed package"}});
    const SwapOnClose swap(home_ / "cache", ".part", evil);
    const auto outcome = run({"run", "--action", "install", "--apps", "vistro", "--install-dir",
                              (temp_ / "apps").string()},
                             {{"KELO_ENGINE_RATE", kFastRate}});
    EXPECT_EQ(results_by_app(outcome.records).at("vistro")["status"], "installed")
        << outcome.stderrText;
    std::ifstream readme(temp_ / "apps" / "Kelo Vistro" / "README.txt");
    const std::string text{std::istreambuf_iterator<char>(readme), {}};
    EXPECT_EQ(text.find("not the signed package"), std::string::npos);
    EXPECT_TRUE(fs::exists(temp_ / "apps" / "Kelo Vistro" / "lib" / "vistro-core.bin"));
}

TEST_F(Tamper, LinksPlantedInTheDataFolderAreNeverFollowed) {
    // The log appended to, and a lock file made, through links.
    const auto log_target = secret("log-target.txt");
    fs::create_directories(home_ / "logs");
    fs::create_symlink(log_target, home_ / "logs" / "engine.log");
    fs::create_directories(home_ / "locks");
    const auto lock_target = temp_ / "made-by-a-link";
    fs::create_symlink(lock_target, home_ / "locks" / "vistro.lock");
    const auto installed = run({"run", "--action", "install", "--apps", "vistro", "--install-dir",
                                (temp_ / "apps").string()});
    EXPECT_EQ(results_by_app(installed.records).at("vistro")["status"], "installed")
        << installed.stderrText;
    expect_untouched(log_target);
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock_target)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home_ / "logs" / "engine.log")));

    // Secrets linked in as the old log and the state file stay out of the bundle.
    const auto old_log = secret("old-log.txt");
    fs::create_symlink(old_log, home_ / "logs" / "engine.log.1");
    const auto state_copy = temp_ / "state.json";
    fs::rename(home_ / "state.json", state_copy);
    fs::create_symlink(secret("state-target.txt"), home_ / "state.json");
    const auto exported = run({"export-logs"});
    ASSERT_EQ(exported.exitCode, 0) << exported.stderrText;
    const auto bundle = exported.records.front()["path"].get<std::string>();
    for (const auto& [name, content] : zip_entries(bundle)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(content.find(kSecret), std::string::npos);
    }
    EXPECT_EQ(zip_entries(bundle).count("engine.log"), 1U);
    expect_untouched(old_log);

    // The bundle is never written through a link in place of the exports folder.
    const auto elsewhere = temp_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(home_ / "exports");
    fs::create_symlink(elsewhere, home_ / "exports");
    const auto refused = run({"export-logs"});
    EXPECT_EQ(refused.records.front()["errorCode"], "FILESYSTEM_ERROR");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(Tamper, AJournalNoInstallRecordedTouchesNothing) {
    // A folder of the user's, and journals naming it that no install of the engine wrote:
    // a removal, and a placement stopped while moving files (with and without a copy it
    // claims to replace).
    const auto user = temp_ / "user";
    const Tree files{{"Documents", "/"},
                     {"Documents/letter.txt", "the user's own letter"},
                     {"Documents/notes", "/"},
                     {"Documents/notes/a.txt", "the user's own notes"}};
    for (const auto& [name, content] : files) {
        if (content == "/")
            fs::create_directories(user / name);
        else
            std::ofstream(user / name) << content;
    }
    InstalledApp claimed;
    claimed.version = "1.0";
    claimed.location = user;
    claimed.folder = "Documents";
    claimed.ownsFolder = true;
    claimed.files = {"letter.txt", "notes/a.txt"};
    claimed.dirs = {"notes"};
    claimed.installId = "planted";
    struct Case {
        const char* name;
        JournalAction action;
        JournalPhase phase;
        bool withBefore;
    };
    for (const auto& c : {Case{"removal", JournalAction::Remove, JournalPhase::Staging, true},
                          Case{"placement", JournalAction::Place, JournalPhase::Placing, false},
                          Case{"update", JournalAction::Place, JournalPhase::Placing, true}}) {
        SCOPED_TRACE(c.name);
        Journal planted;
        planted.app = "vistro";
        planted.action = c.action;
        planted.phase = c.phase;
        planted.id = "planted";
        planted.location = user;
        planted.folder = "Documents";
        planted.createsAppFolder = true;
        planted.createsDirs = {"notes"};
        if (c.withBefore) planted.before = claimed;
        if (c.action == JournalAction::Place) planted.after = claimed;
        fs::create_directories(home_ / "journal");
        JournalStore(home_ / "journal").write(planted);
        const auto hello = run({"hello"});
        EXPECT_EQ(hello.exitCode, 0) << hello.stderrText;
        EXPECT_EQ(tree_of(user), files);
        EXPECT_FALSE(fs::exists(home_ / "journal" / "vistro.json"));
    }
}

// Another user of the computer must not plant anything in the data folder, nor read it.
TEST_F(Tamper, TheDataFolderIsPrivateWhateverTheUmask) {
    const auto previous = ::umask(0);
    const auto installed = run({"run", "--action", "install", "--apps", "vistro", "--install-dir",
                                (temp_ / "apps").string()});
    const auto exported = run({"export-logs"});
    ::umask(previous);
    ASSERT_EQ(installed.exitCode, 0) << installed.stderrText;
    ASSERT_EQ(exported.exitCode, 0) << exported.stderrText;
    const auto mode = [](const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode(home_), fs::perms::owner_all);
    for (const auto& file :
         {home_ / "state.json", home_ / "logs" / "engine.log", home_ / "locks" / "vistro.lock",
          fs::path(exported.records.front()["path"].get<std::string>())}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
    }

    // disk-free of a path that does not exist makes no file anywhere, not even one without
    // a name at the root of the file system.
    const auto trace = temp_ / "disk-free.trace";
    wrapper_ = {"strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=open,openat"};
    const auto free = run({"disk-free", "--path", "/no-such-kelo-folder/apps"});
    wrapper_.clear();
    EXPECT_EQ(free.exitCode, 0) << free.stderrText;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.find("O_TMPFILE"), std::string::npos) << line;
        // The log in the data folder is the only file it may make (relative to its folder).
        if (line.find("O_CREAT") != std::string::npos) {
            EXPECT_NE(line.find("\"engine.log\""), std::string::npos) << line;
        }
    }
}

TEST_F(Tamper, ALinkPlantedAsThePartFileIsNeverFollowed) {
    const auto catalog = read_json(built_catalog());
    std::string version;
    for (const auto& app : catalog["apps"])
        if (app["id"] == "vistro") version = app["latestVersion"];
    const auto secret = temp_ / "secret.txt";
    std::ofstream(secret) << "the user's own file";
    const auto part = home_ / "cache" / ("vistro@" + version + ".part");
    fs::create_directories(part.parent_path());
    fs::create_symlink(secret, part);
    std::ofstream(part.string() + ".resume") << R"({"verified": 1})";
    const auto outcome = run({"run", "--action", "install", "--apps", "vistro", "--install-dir",
                              (temp_ / "apps").string()},
                             {{"KELO_ENGINE_RATE", kFastRate}});
    EXPECT_EQ(results_by_app(outcome.records).at("vistro")["status"], "installed")
        << outcome.stderrText;
    std::ifstream in(secret);
    // Compared as a whole: a file overwritten with the package is not worth printing.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "the user's own file");
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
}

}  // namespace
}  // namespace kelo::test

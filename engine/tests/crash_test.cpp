// The engine killed at each file operation of an install, an update and an uninstall, in
// turn, from outside (strace injects SIGKILL at the Nth call of one system call; N sweeps
// until a run gets through): the next engine must find the old version whole or the new
// one whole, report what is on the disk, and the same operation again must succeed.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>

#include "engine_process.hpp"
#include "release/delta_make.hpp"
#include "release/package.hpp"
#include "release/sha256.hpp"
#include "release_server.hpp"

namespace kelo::test {
namespace {

// Every system call by which the engine opens, writes, flushes, makes, moves or removes a
// file or folder, by path or relative to an opened folder. A kill before each call of each of them
// reaches every state the disk can be left in.
const std::vector<std::string> kFileOperations{
    "openat", "write",    "pwrite64",  "fsync",  "fdatasync", "mkdir", "mkdirat",
    "rename", "renameat", "renameat2", "unlink", "unlinkat",  "rmdir", "fchmodat"};

constexpr int kKilled = 128 + 9;

PackageEntry file(const std::string& path, const std::string& content) {
    return {path, PackageEntry::Kind::File, content, PackageEntry::Mode::Plain};
}

struct Operation {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string status;                      // its status from the start
    std::string statusWhenDone;              // its status when the killed run had finished it
    std::optional<std::string> fromVersion;  // installed before; nothing: not installed
    std::optional<std::string> toVersion;    // installed after
};

class KillSweep : public EngineTest {
  protected:
    // Hundreds of runs, each flushing files to the disk: in memory where the system has a
    // memory file system, the flushes cost nothing and the sweep stays short.
    [[nodiscard]] fs::path temp_root() const override {
        std::error_code ec;
        return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : EngineTest::temp_root();
    }

    void SetUp() override {
        EngineTest::SetUp();
        place_ = temp_ / "place";
        location_ = place_ / "new" / "Apps";
        // Small packages keep the sweep short. v2 changes two files, drops a folder of v1
        // and brings a new one.
        make_catalog("v1", {file("kelo-vistro", "#!/bin/sh\necho v1\n"), file("README.txt", "v1"),
                            file("lib/vistro-core.bin", std::string(3000, '1')),
                            file("share/old/notes.txt", "only in v1")});
        make_catalog("v2", {file("kelo-vistro", "#!/bin/sh\necho v2\n"), file("README.txt", "v2"),
                            file("lib/vistro-core.bin", std::string(5000, '2')),
                            file("share/new/guide.txt", "only in v2")});
    }

    void make_catalog(const std::string& version, const std::vector<PackageEntry>& entries) {
        const auto package = temp_ / ("vistro-" + version + ".tar.gz");
        write_package(package, entries);
        std::ignore = custom_catalog(
            [&](Json& c) {
                auto& app = c["apps"][2];
                app["latestVersion"] = version;
                app["package"] = package.string();
                app["sizeBytes"] = fs::file_size(package);
                // What it unpacks to: a signed figure the unpack is held to.
                std::size_t unpacked = 0;
                for (const auto& entry : entries) unpacked += entry.content.size();
                app["requiredBytes"] = unpacked;
                app["sha256"] = sha256_of_file(package).value();
            },
            version + ".json");
    }

    [[nodiscard]] std::map<std::string, std::string> with_catalog(const std::string& name) const {
        return {{"KELO_ENGINE_CATALOG", (temp_ / name).string()}};
    }

    [[nodiscard]] std::optional<std::string> installed_version(const Outcome& hello) const {
        EXPECT_EQ(hello.exitCode, 0) << hello.stderrText;
        for (const auto& r : hello.records)
            if (r["type"] == "hello") {
                const auto& version = r["apps"][2]["installedVersion"];
                if (version.is_null()) return std::nullopt;
                return version.get<std::string>();
            }
        ADD_FAILURE() << "no hello record";
        return std::nullopt;
    }

    // The desktop's menu folder of the test (engine_process.cpp sets XDG_DATA_HOME).
    [[nodiscard]] fs::path menu() const { return temp_ / "xdg-data" / "applications"; }

    // What an operation changes outside the data folder: the install location and the
    // app's menu entry, which must be the start or the end together.
    [[nodiscard]] Tree installed_tree() const {
        auto tree = tree_of(place_);
        for (const auto& [name, content] : tree_of(menu())) tree["menu:" + name] = content;
        return tree;
    }

    // Journals, downloads and temporary files a stopped engine left, still in the data folder.
    [[nodiscard]] std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : entries_below(home_)) {
            const bool left = (entry.rfind("journal/", 0) == 0 || entry.rfind("cache/", 0) == 0 ||
                               entry.find(".tmp-") != std::string::npos);
            if (left) found.push_back(entry);
        }
        return found;
    }

    void save_start() {
        fs::create_directories(temp_ / "start");
        fs::copy(home_, temp_ / "start" / "home", fs::copy_options::recursive);
        fs::copy(place_, temp_ / "start" / "place", fs::copy_options::recursive);
        fs::create_directories(menu());
        fs::copy(menu(), temp_ / "start" / "menu", fs::copy_options::recursive);
    }

    void restore_start() {
        fs::remove_all(home_);
        fs::remove_all(place_);
        fs::copy(temp_ / "start" / "home", home_, fs::copy_options::recursive);
        fs::copy(temp_ / "start" / "place", place_, fs::copy_options::recursive);
        fs::remove_all(menu());
        fs::copy(temp_ / "start" / "menu", menu(), fs::copy_options::recursive);
    }

    // Sweeps every file operation; returns after the first kill point that does not recover.
    void sweep(const Operation& op) {
        const auto& env = op.env;
        save_start();
        const auto start_tree = installed_tree();
        plan_cut();
        const auto reference = run(op.args, env);
        ASSERT_EQ(reference.exitCode, 0) << reference.stderrText;
        ASSERT_EQ(results_by_app(reference.records).at("vistro")["status"], op.status);
        const auto end_tree = installed_tree();
        ASSERT_NE(start_tree, end_tree);
        if (server_) {
            // Through a cut and its retry: the reference run passes every step a killed one
            // may stop at.
            EXPECT_EQ(server_->ranges_asked(kServedPackage), std::vector<std::int64_t>{kCutAt});
        }

        const auto began = std::chrono::steady_clock::now();
        int tried = 0;
        int recovered = 0;
        std::string per_call;
        for (const auto& call : kFileOperations) {
            int points = 0;
            for (int n = 1;; ++n) {
                SCOPED_TRACE(op.name + ": killed at " + call + " #" + std::to_string(n));
                restore_start();
                plan_cut();
                wrapper_ = {"strace",
                            "-f",
                            "-qq",
                            "-o",
                            "/dev/null",
                            "-e",
                            "trace=" + call,
                            "-e",
                            "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)};
                const auto killed = run(op.args, env);
                wrapper_.clear();
                if (killed.exitCode != kKilled) {
                    // Past the last call: the run got through.
                    EXPECT_EQ(killed.exitCode, 0) << killed.stderrText;
                    break;
                }
                ++points;
                ++tried;
                check_recovery(op, env, start_tree, end_tree);
                if (HasFailure()) {
                    std::cout << op.name << ": kill point " << call << " #" << n
                              << " did not recover\n";
                    return;
                }
                ++recovered;
            }
            per_call += " " + call + " " + std::to_string(points);
        }
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began);
        std::cout << op.name << ": " << tried << " kill points tried, " << recovered
                  << " recovered (" << per_call.substr(1) << ") in " << seconds.count() << " s\n";
        RecordProperty("killPointsTried", tried);
        RecordProperty("killPointsRecovered", recovered);
        EXPECT_GT(tried, 0);
    }

    void check_recovery(const Operation& op, const std::map<std::string, std::string>& env,
                        const Tree& start_tree, const Tree& end_tree) {
        // The next engine settles what the killed one left: the disk holds the start or
        // the end, whole, and "hello" reports exactly that; a download keeps what it wrote down.
        const auto written_down = written_down_length();
        const auto version = installed_version(run({"hello"}, env));
        const auto tree = installed_tree();
        const bool at_end = tree == end_tree;
        EXPECT_TRUE(tree == start_tree || at_end) << "the app is half there";
        EXPECT_EQ(version, at_end ? op.toVersion : op.fromVersion);
        // Only a download may stay: its part with the record that vouches for it.
        const auto kept = kept_download();
        EXPECT_EQ(kept, written_down) << "what the download had written down was lost";

        // The same operation again succeeds, a download going on from what was kept.
        if (server_) server_->set_plan(Json::object());
        const auto again = run(op.args, env);
        EXPECT_EQ(again.exitCode, 0) << again.stderrText;
        const auto results = results_by_app(again.records);
        ASSERT_TRUE(results.count("vistro"));
        EXPECT_EQ(results.at("vistro")["status"], at_end ? op.statusWhenDone : op.status);
        EXPECT_EQ(installed_version(run({"hello"}, env)), op.toVersion);
        EXPECT_EQ(installed_tree(), end_tree);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        if (server_ && !at_end) {
            EXPECT_EQ(server_->ranges_asked(kServedPackage),
                      kept > 0 ? std::vector<std::int64_t>{kept} : std::vector<std::int64_t>{});
            EXPECT_EQ(server_->bytes_sent(kServedPackage),
                      static_cast<std::int64_t>(served_.size()) - kept);
        }
    }

    // The length a kept download vouches for (0: none kept); fails the test unless what is
    // kept is a part whose first bytes are the package's.
    [[nodiscard]] std::int64_t kept_download() const {
        const auto left = leftovers();
        if (left.empty()) return 0;
        const std::vector<std::string> pair{"cache/vistro@v1.part", "cache/vistro@v1.part.resume"};
        EXPECT_EQ(left, pair);
        if (left != pair || !server_) return 0;
        const auto verified = read_json(home_ / "cache" / "vistro@v1.part.resume")["verified"];
        std::ifstream part(home_ / "cache" / "vistro@v1.part", std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(part), {});
        EXPECT_GE(bytes.size(), verified.get<std::size_t>());
        bytes.resize(std::min(bytes.size(), verified.get<std::size_t>()));
        EXPECT_EQ(bytes, served_.substr(0, bytes.size())) << "the part is not the package's";
        return static_cast<std::int64_t>(bytes.size());
    }

    // The length the resume record vouches for, if the part it vouches for is there.
    [[nodiscard]] std::int64_t written_down_length() const {
        const auto record = home_ / "cache" / "vistro@v1.part.resume";
        if (!fs::exists(record) || !fs::exists(home_ / "cache" / "vistro@v1.part")) return 0;
        return read_json(record)["verified"].get<std::int64_t>();
    }

    // The server cuts the package once, then serves it.
    void plan_cut() const {
        if (server_) server_->set_plan({{kServedPackage, {"cut:" + std::to_string(kCutAt), "ok"}}});
    }

    // v1 installed, and a file of the user's in the app's folder and beside it.
    void install_v1() {
        const auto installed = run(
            {"run", "--action", "install", "--apps", "vistro", "--install-dir", location_.string()},
            with_catalog("v1.json"));
        ASSERT_EQ(installed.exitCode, 0) << installed.stderrText;
        std::ofstream(location_ / "Kelo Vistro" / "my notes.txt") << "the user's own";
        std::ofstream(location_ / "elsewhere.txt") << "also the user's";
    }

    static constexpr const char* kServedPackage = "packages/vistro-v1.tar.gz";
    static constexpr std::int64_t kCutAt = 40000;

    fs::path place_;
    fs::path location_;
    // For a download: the server, and the package as it serves it.
    std::unique_ptr<ReleaseServer> server_;
    std::string served_;
};

TEST_F(KillSweep, Install) {
    fs::create_directories(place_);
    std::ofstream(place_ / "elsewhere.txt") << "the user's own";
    fs::create_directories(home_);
    sweep({"install",
           {"run", "--action", "install", "--apps", "vistro", "--install-dir", location_.string()},
           with_catalog("v1.json"),
           "installed",
           "skipped",
           std::nullopt,
           "v1"});
}

// The same install from a web server that cuts the download once: kills while the part is
// written, written down and resumed. What the killed engine kept must be the package's own
// bytes, and the next engine asks only for the rest.
TEST_F(KillSweep, InstallFromAServer) {
    // Bytes that do not compress, so that the package is long enough to be cut.
    std::string noise(100000, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    make_catalog("v1", {file("kelo-vistro", "#!/bin/sh\necho v1\n"), file("README.txt", "v1"),
                        file("lib/vistro-core.bin", noise)});
    const auto release = temp_ / "release";
    release_tool({"sign", build_keys().string(), "--apps", (temp_ / "v1.json").string(),
                  "--version", "1", "--expires-days", "30", release.string()});
    server_ = std::make_unique<ReleaseServer>(release, temp_);
    std::ifstream package(release / kServedPackage, std::ios::binary);
    served_.assign(std::istreambuf_iterator<char>(package), {});
    ASSERT_GT(served_.size(), 2 * kCutAt);

    fs::create_directories(place_);
    fs::create_directories(home_);
    sweep({"install from a server",
           {"run", "--action", "install", "--apps", "vistro", "--install-dir", location_.string()},
           {{"KELO_ENGINE_SOURCE", server_->url()}, {"KELO_ENGINE_RETRY_DELAY_MS", "20"}},
           "installed",
           "skipped",
           std::nullopt,
           "v1"});
}

TEST_F(KillSweep, Update) {
    install_v1();
    sweep({"update",
           {"run", "--action", "update", "--apps", "vistro"},
           with_catalog("v2.json"),
           "updated",
           "skipped",
           "v1",
           "v2"});
}

// The same update from a delta, made by the release tool's differ: kills while the delta
// downloads and while it is applied into the staging folder from the installed files.
TEST_F(KillSweep, UpdateFromADelta) {
    // The launcher changes, README stays, the library is patched, a folder goes, one comes.
    auto library = std::string(3000, '1');
    library.replace(1000, 5, "delta");
    make_catalog("v2",
                 {file("kelo-vistro", "#!/bin/sh\necho v2\n"), file("README.txt", "v1"),
                  file("lib/vistro-core.bin", library), file("share/new/guide.txt", "only in v2")});
    const auto delta = make_delta(temp_ / "vistro-v1.tar.gz", "v1", temp_ / "vistro-v2.tar.gz",
                                  temp_ / "vistro-v1-to-v2.delta", temp_ / "scratch");
    auto catalog = read_json(temp_ / "v2.json");
    catalog["apps"][2]["deltas"] = {delta_to_json(delta, delta.path.string())};
    std::ofstream(temp_ / "v2.json") << catalog.dump();
    install_v1();
    sweep({"update from a delta",
           {"run", "--action", "update", "--apps", "vistro"},
           with_catalog("v2.json"),
           "updated",
           "skipped",
           "v1",
           "v2"});
    // The runs that got through took the delta, not the package.
    std::ifstream log(home_ / "logs" / "engine.log");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(text.find("updated from the delta"), std::string::npos);
    EXPECT_EQ(text.find("is not used"), std::string::npos) << text;
}

TEST_F(KillSweep, Uninstall) {
    install_v1();
    sweep({"uninstall",
           {"run", "--action", "uninstall", "--apps", "vistro"},
           with_catalog("v1.json"),
           "uninstalled",
           "already_absent",
           "v1",
           std::nullopt});
}

// Not a kill but a failure half-way through the moves: the run takes the change back at
// once, and the old version is whole again.
TEST_F(KillSweep, AnUpdateThatFailsHalfWayPutsTheOldVersionBack) {
    // Every folder is writable for root: the engine runs as the unprivileged "nobody".
    if (::geteuid() == 0) run_as_nobody();
    install_v1();
    // The launcher and README move aside; the file in lib/ cannot.
    fs::permissions(location_ / "Kelo Vistro" / "lib", fs::perms(0555));
    const auto before = tree_of(place_);
    const auto updated =
        run({"run", "--action", "update", "--apps", "vistro"}, with_catalog("v2.json"));
    EXPECT_EQ(updated.exitCode, 1);
    // A folder it may not write, met while moving files: the page says so, not "failed".
    EXPECT_EQ(results_by_app(updated.records).at("vistro")["errorCode"], "LOCATION_NOT_WRITABLE");
    EXPECT_NE(updated.stderrText.find("cannot move lib/vistro-core.bin aside"), std::string::npos)
        << updated.stderrText;
    EXPECT_EQ(tree_of(place_), before);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(installed_version(run({"hello"}, with_catalog("v2.json"))), "v1");
    fs::permissions(location_ / "Kelo Vistro" / "lib", fs::perms(0755));
}

}  // namespace
}  // namespace kelo::test

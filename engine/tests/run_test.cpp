// Installing, updating and removing apps for real, in a folder of the test's own.
#include <unistd.h>

#include <fstream>
#include <thread>

#include "engine_process.hpp"
#include "release/package.hpp"
#include "release/sha256.hpp"

namespace kelo::test {
namespace {

class Run : public EngineTest {
  protected:
    using Unwritable = EngineTest::Unwritable;

    std::vector<std::string> install_args(const std::string& apps, const fs::path& location) const {
        return {"run", "--action", "install", "--apps", apps, "--install-dir", location.string()};
    }

    // Makes a package of the given entries and points the app's catalogue entry at it.
    void use_package(Json& catalog, std::size_t app,
                     const std::vector<PackageEntry>& entries) const {
        const auto file = temp_ / (catalog["apps"][app]["id"].get<std::string>() + "-test.tar.gz");
        write_package(file, entries);
        catalog["apps"][app]["package"] = file.string();
        catalog["apps"][app]["sizeBytes"] = fs::file_size(file);
        catalog["apps"][app]["sha256"] = sha256_of_file(file).value();
    }

    [[nodiscard]] Json state() const { return read_json(home_ / "state.json"); }

    // Installs into the folder and into a folder still to be made below it.
    void expect_refused_before_download(const fs::path& locked) const {
        for (const auto& location : {locked, locked / "new" / "Apps"}) {
            SCOPED_TRACE(location);
            const auto outcome = run(install_args("scribo", location));
            EXPECT_EQ(outcome.exitCode, 1);
            const auto result = results_by_app(outcome.records).at("scribo");
            EXPECT_EQ(result["status"], "failed");
            // Nobody declined anything: the page says the folder cannot be written to.
            EXPECT_EQ(result["errorCode"], "LOCATION_NOT_WRITABLE");
            for (const auto& r : outcome.records) {
                EXPECT_NE(r.value("detailCode", ""), "DOWNLOADING")
                    << "failed only after downloading";
                EXPECT_FALSE(r["type"] == "stage" && r["stage"] == "install");
            }
            EXPECT_NE(outcome.stderrText.find("cannot write in " + locked.string()),
                      std::string::npos)
                << outcome.stderrText;
            EXPECT_TRUE(entries_below(locked).empty());
            EXPECT_TRUE(entries_below(home_ / "cache").empty());
        }
    }
};

TEST_F(Run, InstallThenUninstallRemovesExactlyWhatTheInstallMade) {
    const auto location = temp_ / "new" / "Apps";
    const auto installed = run(install_args("scribo,vistro", location));
    ASSERT_EQ(installed.exitCode, 0) << installed.stderrText;
    const auto results = results_by_app(installed.records);
    EXPECT_EQ(results.at("scribo")["status"], "installed");
    EXPECT_EQ(results.at("scribo")["installedVersion"], "6.0");
    // What the desktop launches: the app's menu entry (menu_entry_test.cpp launches it).
    const auto entry = temp_ / "xdg-data" / "applications" / "com.kelo.office.scribo.desktop";
    EXPECT_EQ(results.at("scribo")["installedPath"], entry.string());
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_TRUE(fs::is_regular_file(location / "Kelo Scribo" / "kelo-scribo"));
    EXPECT_TRUE(fs::is_regular_file(location / "Kelo Vistro" / "lib" / "vistro-core.bin"));
    EXPECT_TRUE(entries_below(home_ / "cache").empty()) << "downloads are cleared after install";

    // The window's next catalogue shows the apps as installed.
    const auto hello = run({"hello"}).records.at(0);
    EXPECT_EQ(hello["apps"][0]["installedVersion"], "6.0");
    EXPECT_EQ(hello["apps"][0]["installedPath"], entry.string());
    EXPECT_EQ(hello["apps"][0]["updateAvailable"], false);
    EXPECT_EQ(hello["apps"][1]["installedVersion"], nullptr);

    // A user's own file in an app's folder, and beside the apps, survive the uninstall.
    std::ofstream(location / "Kelo Vistro" / "my notes.txt") << "mine";
    std::ofstream(location / "elsewhere.txt") << "mine too";
    const auto removed = run({"run", "--action", "uninstall", "--apps", "scribo,vistro"});
    ASSERT_EQ(removed.exitCode, 0) << removed.stderrText;
    EXPECT_EQ(results_by_app(removed.records).at("scribo")["status"], "uninstalled");
    EXPECT_EQ(entries_below(temp_ / "new"),
              (std::vector<std::string>{"Apps", "Apps/Kelo Vistro", "Apps/Kelo Vistro/my notes.txt",
                                        "Apps/elsewhere.txt"}));
    EXPECT_FALSE(fs::exists(entry)) << "the menu still offers an app that is gone";
    EXPECT_TRUE(state()["apps"].empty());
}

TEST_F(Run, UninstallingTheLastAppRemovesTheLocationFoldersItsInstallMade) {
    const auto location = temp_ / "made" / "for" / "apps";
    ASSERT_EQ(run(install_args("scribo", location)).exitCode, 0);
    ASSERT_EQ(run(install_args("tabulo", location)).exitCode, 0);
    ASSERT_EQ(run({"run", "--action", "uninstall", "--apps", "scribo"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(location / "Kelo Tabulo"));
    ASSERT_EQ(run({"run", "--action", "uninstall", "--apps", "tabulo"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(temp_ / "made"));
}

TEST_F(Run, RepeatedRunsReportSkippedAndAlreadyAbsent) {
    ASSERT_EQ(run(install_args("pagino", temp_ / "apps")).exitCode, 0);
    const auto again = run({"run", "--action", "install", "--apps", "pagino"});
    EXPECT_EQ(results_by_app(again.records).at("pagino")["status"], "skipped");
    const auto current = run({"run", "--action", "update", "--apps", "pagino"});
    EXPECT_EQ(results_by_app(current.records).at("pagino")["status"], "skipped");
    ASSERT_EQ(run({"run", "--action", "uninstall", "--apps", "pagino"}).exitCode, 0);
    const auto gone = run({"run", "--action", "uninstall", "--apps", "pagino"});
    EXPECT_EQ(results_by_app(gone.records).at("pagino")["status"], "already_absent");
    EXPECT_EQ(gone.exitCode, 0);
}

TEST_F(Run, UpdateReplacesTheFilesOfTheOldVersion) {
    const auto location = temp_ / "apps";
    const auto v1 = custom_catalog(
        [&](Json& c) {
            use_package(
                c, 0,
                {{"kelo-scribo", PackageEntry::Kind::File, "v1", PackageEntry::Mode::Executable},
                 {"old/only-in-v1.txt", PackageEntry::Kind::File, "old",
                  PackageEntry::Mode::Plain}});
        },
        "v1.json");
    const auto v2 =
        custom_catalog([](Json& c) { c["apps"][0]["latestVersion"] = "7.0"; }, "v2.json");
    ASSERT_EQ(
        run(install_args("scribo", location), {{"KELO_ENGINE_CATALOG", v1.string()}}).exitCode, 0);
    std::ofstream(location / "Kelo Scribo" / "old" / "user.txt") << "kept";

    const auto check =
        run({"check-updates", "--apps", "scribo"}, {{"KELO_ENGINE_CATALOG", v2.string()}});
    EXPECT_EQ(check.records.at(0)["apps"][0]["updateAvailable"], true);
    EXPECT_EQ(check.records.at(0)["apps"][0]["installedVersion"], "6.0");

    const auto updated = run({"run", "--action", "update", "--apps", "scribo"},
                             {{"KELO_ENGINE_CATALOG", v2.string()}});
    ASSERT_EQ(updated.exitCode, 0) << updated.stderrText;
    EXPECT_EQ(results_by_app(updated.records).at("scribo")["status"], "updated");
    EXPECT_EQ(results_by_app(updated.records).at("scribo")["installedVersion"], "7.0");
    EXPECT_EQ(state()["apps"]["scribo"]["version"], "7.0");
    EXPECT_FALSE(fs::exists(location / "Kelo Scribo" / "old" / "only-in-v1.txt"));
    EXPECT_TRUE(fs::exists(location / "Kelo Scribo" / "old" / "user.txt"));
    EXPECT_TRUE(fs::exists(location / "Kelo Scribo" / "lib" / "scribo-core.bin"));
}

// Each case fails one app; nothing may be left in the install location, the cache or the state.
TEST_F(Run, FailuresEndTheAppWithACodeAndLeaveNothingBehind) {
    std::ofstream(temp_ / "a-file") << "x";
    struct Case {
        std::string name;
        std::function<void(Json&)> edit;  // applied to the catalogue, scribo is app 0
        std::string location;             // below the test folder
        std::string code;
    };
    const std::vector<Case> cases{
        {"checksum mismatch", [](Json& c) { c["apps"][0]["sha256"] = std::string(64, 'a'); },
         "apps", "VERIFY_FAILED"},
        {"size mismatch", [](Json& c) { c["apps"][0]["sizeBytes"] = 1; }, "apps", "VERIFY_FAILED"},
        // As a server's 404: the release does not have it.
        {"package missing",
         [&](Json& c) { c["apps"][0]["package"] = (temp_ / "none.tar.gz").string(); }, "apps",
         "PACKAGE_NOT_FOUND"},
        {"app not in catalogue", [](Json& c) { c["apps"][0]["id"] = "scribe"; }, "apps",
         "PACKAGE_NOT_FOUND"},
        {"disk too small", [](Json& c) { c["apps"][0]["requiredBytes"] = std::int64_t{1} << 60; },
         "apps", "DISK_SPACE"},
        {"location under a file", [](Json&) {}, "a-file/apps", "INSTALL_FAILED"},
        {"entry climbing out",
         [&](Json& c) {
             use_package(
                 c, 0,
                 {{"../../escaped.txt", PackageEntry::Kind::File, "x", PackageEntry::Mode::Plain}});
         },
         "apps", "INSTALL_FAILED"},
        {"absolute entry",
         [&](Json& c) {
             use_package(c, 0,
                         {{(temp_ / "absolute.txt").string(), PackageEntry::Kind::File, "x",
                           PackageEntry::Mode::Plain}});
         },
         "apps", "INSTALL_FAILED"},
        {"link entry",
         [&](Json& c) {
             use_package(
                 c, 0,
                 {{"lib", PackageEntry::Kind::Link, temp_.string(), PackageEntry::Mode::Plain},
                  {"lib/escaped.txt", PackageEntry::Kind::File, "x", PackageEntry::Mode::Plain}});
         },
         "apps", "INSTALL_FAILED"},
        // A bomb in small: 4 MiB of zeros in a package of a few kilobytes, signed to unpack
        // to 1 MiB.
        {"unpacks past its required bytes",
         [&](Json& c) {
             use_package(c, 0,
                         {{"README.txt", PackageEntry::Kind::File, "x", PackageEntry::Mode::Plain},
                          {"lib/zeros.bin", PackageEntry::Kind::File, std::string(4 << 20, '\0'),
                           PackageEntry::Mode::Plain}});
             c["apps"][0]["requiredBytes"] = 1 << 20;
         },
         "apps", "INSTALL_FAILED"},
        {"entry twice",
         [&](Json& c) {
             use_package(c, 0,
                         {{"a.txt", PackageEntry::Kind::File, "1", PackageEntry::Mode::Plain},
                          {"a.txt", PackageEntry::Kind::File, "2", PackageEntry::Mode::Plain}});
         },
         "apps", "INSTALL_FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto catalog = custom_catalog(c.edit);
        const auto outcome = run(install_args("scribo", temp_ / c.location),
                                 {{"KELO_ENGINE_CATALOG", catalog.string()}});
        EXPECT_EQ(outcome.exitCode, 1);
        const auto result = results_by_app(outcome.records).at("scribo");
        EXPECT_EQ(result["status"], "failed");
        EXPECT_EQ(result["errorCode"], c.code);
        EXPECT_EQ(outcome.records.back()["type"], "done");
        EXPECT_FALSE(fs::exists(temp_ / "apps"));
        EXPECT_FALSE(fs::exists(temp_ / "escaped.txt"));
        EXPECT_FALSE(fs::exists(temp_ / "absolute.txt"));
        EXPECT_TRUE(entries_below(home_ / "cache").empty());
        EXPECT_FALSE(fs::exists(home_ / "state.json") && !state()["apps"].empty());
    }
}

TEST_F(Run, AFolderItMayNotWriteFailsAtOnceBeforeTheDownload) {
    const auto locked = temp_ / "no-permission";
    ASSERT_EQ(make_unwritable(locked, Unwritable::Permission), std::nullopt);
    expect_refused_before_download(locked);
    fs::permissions(locked, fs::perms(0755));
}

TEST_F(Run, AReadOnlyFileSystemFailsAtOnceBeforeTheDownload) {
    const auto locked = temp_ / "read-only";
    if (const auto why = make_unwritable(locked, Unwritable::ReadOnlyMount)) GTEST_SKIP() << *why;
    expect_refused_before_download(locked);
}

TEST_F(Run, AnUnreadableCatalogueFailsInstallsButNotUninstalls) {
    std::ofstream(temp_ / "broken.json") << "{ not json";
    const auto env_broken = std::map<std::string, std::string>{
        {"KELO_ENGINE_CATALOG", (temp_ / "broken.json").string()}};
    const auto install = run({"run", "--action", "install", "--apps", "scribo"}, env_broken);
    EXPECT_EQ(results_by_app(install.records).at("scribo")["errorCode"], "METADATA_INVALID");
    const auto uninstall = run({"run", "--action", "uninstall", "--apps", "scribo"}, env_broken);
    EXPECT_EQ(results_by_app(uninstall.records).at("scribo")["status"], "already_absent");
    const auto hello = run({"hello"}, env_broken);
    ASSERT_EQ(hello.records.size(), 1u);
    EXPECT_EQ(hello.records[0]["type"], "done");
    EXPECT_EQ(hello.exitCode, 1);
}

// Sends one control line when the first app's download is under way; returns every record.
std::vector<Json> run_with_cancel(EngineProcess engine, const std::vector<std::string>& lines,
                                  int* exit_code = nullptr) {
    std::vector<Json> records;
    bool sent = false;
    while (auto r = engine.next_record()) {
        if (!sent && r->value("detailCode", "") == "DOWNLOADING" &&
            (*r)["detailArgs"]["downloadedBytes"] > 0) {
            for (const auto& line : lines) engine.send(line);
            sent = true;
        }
        records.push_back(std::move(*r));
    }
    EXPECT_TRUE(sent);
    const int status = engine.wait();
    if (exit_code != nullptr) *exit_code = status;
    return records;
}

TEST_F(Run, CancellingOneAppMidDownloadLeavesNoPartialFilesAndTheOthersGoOn) {
    // The second app is tiny, so the slow pace costs the test no time.
    const auto catalog = custom_catalog([&](Json& c) {
        use_package(
            c, 2, {{"kelo-vistro", PackageEntry::Kind::File, "v", PackageEntry::Mode::Executable}});
    });
    const auto records = run_with_cancel(
        start(install_args("scribo,vistro", temp_ / "apps"), Input::Open,
              {{"KELO_ENGINE_RATE", kSlowRate}, {"KELO_ENGINE_CATALOG", catalog.string()}}),
        {"this is not json", "{}", R"({"type":"cancel","app":7})",
         R"({"answer":"yes","id":"p1","type":"prompt-response"})",
         R"({"app":"scribo","type":"cancel"})"});
    const auto results = results_by_app(records);
    EXPECT_EQ(results.at("scribo")["status"], "cancelled");
    EXPECT_EQ(results.at("scribo")["errorCode"], nullptr);
    EXPECT_EQ(results.at("vistro")["status"], "installed");
    EXPECT_EQ(records.back()["exitCode"], 1) << "a cancelled app counts as a failure";
    EXPECT_TRUE(entries_below(home_ / "cache").empty());
    EXPECT_FALSE(fs::exists(temp_ / "apps" / "Kelo Scribo"));
    EXPECT_TRUE(fs::exists(temp_ / "apps" / "Kelo Vistro" / "kelo-vistro"));
}

// KELO_ENGINE_HOLD stops the named app's download after its first bytes until it is
// cancelled, at full speed: a development engine waits there; the shipped kind (the
// package's) ignores it and installs.
TEST_F(Run, OnlyADevelopmentBuildHoldsTheDownloadItIsToldToHold) {
    const std::map<std::string, std::string> hold{{"KELO_ENGINE_HOLD", "scribo"}};
    auto engine = start(install_args("scribo", temp_ / "apps"), Input::Open, hold);
    std::vector<Json> records;
    bool asked = false;
    while (auto r = engine.next_record()) {
        const auto args = r->value("detailArgs", Json::object());
        // The held bytes are on show while the download waits: then the user cancels.
        if (!asked && r->value("detailCode", "") == "DOWNLOADING" &&
            args.value("downloadedBytes", std::int64_t{0}) > 0) {
            EXPECT_LT(args["downloadedBytes"], args["totalBytes"]);
            engine.send(R"({"app":"scribo","type":"cancel"})");
            asked = true;
        }
        records.push_back(std::move(*r));
    }
    EXPECT_EQ(engine.wait(), 1);
    ASSERT_TRUE(asked) << "no bytes were shown before the hold";
    EXPECT_EQ(results_by_app(records).at("scribo")["status"], "cancelled");
    EXPECT_TRUE(entries_below(home_ / "cache").empty());

    // Nobody cancels this one: a shipped engine that held the download would never end.
    wrapper_ = {"sh", "-c", "shift; exec \"$0\" \"$@\"", KELO_TEST_SHIPPED_ENGINE};
    const auto shipped = run(install_args("scribo", temp_ / "apps"), hold);
    wrapper_.clear();
    EXPECT_EQ(shipped.exitCode, 0) << shipped.stderrText;
    EXPECT_EQ(results_by_app(shipped.records).at("scribo")["status"], "installed");
    EXPECT_NE(shipped.stderrText.find("KELO_ENGINE_HOLD is ignored"), std::string::npos)
        << shipped.stderrText;
}

TEST_F(Run, CancellingTheWholeRunCancelsEveryUnfinishedApp) {
    int exit_code = -1;
    const auto records = run_with_cancel(start(install_args("tabulo,pagino", temp_ / "apps"),
                                               Input::Open, {{"KELO_ENGINE_RATE", kSlowRate}}),
                                         {R"({"type":"cancel"})"}, &exit_code);
    // Nothing the run was asked to do was done: that is no success.
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(records.back()["type"], "done");
    EXPECT_EQ(records.back()["exitCode"], 1);
    const auto results = results_by_app(records);
    EXPECT_EQ(results.at("tabulo")["status"], "cancelled");
    EXPECT_EQ(results.at("pagino")["status"], "cancelled");
    for (const auto& r : records)
        EXPECT_FALSE(r["type"] == "stage" && r["app"] == "pagino") << "pagino never started";
    EXPECT_TRUE(entries_below(home_ / "cache").empty());
    EXPECT_FALSE(fs::exists(temp_ / "apps" / "Kelo Tabulo"));
}

TEST_F(Run, CancellingAWaitingAppEndsItAtOnce) {
    // scribo downloads at a crawl, vistro is tiny, pagino waits behind both.
    const auto catalog = custom_catalog([&](Json& c) {
        use_package(
            c, 2, {{"kelo-vistro", PackageEntry::Kind::File, "v", PackageEntry::Mode::Executable}});
    });
    auto engine =
        start(install_args("scribo,vistro,pagino", temp_ / "apps"), Input::Open,
              {{"KELO_ENGINE_RATE", "100000"}, {"KELO_ENGINE_CATALOG", catalog.string()}});
    std::vector<Json> records;
    bool asked = false;
    std::size_t pagino_ended = 0, scribo_ended = 0;
    while (auto r = engine.next_record()) {
        if (!asked && r->value("detailCode", "") == "DOWNLOADING") {
            engine.send(R"({"app":"pagino","type":"cancel"})");
            asked = true;
        }
        records.push_back(std::move(*r));
        const auto& last = records.back();
        if (last["type"] == "app-result" && last["app"] == "pagino") {
            pagino_ended = records.size();
            // scribo still had minutes of download ahead; end it too, to finish the test.
            engine.send(R"({"app":"scribo","type":"cancel"})");
        }
        if (last["type"] == "app-result" && last["app"] == "scribo") scribo_ended = records.size();
    }
    EXPECT_EQ(engine.wait(), 1);
    ASSERT_TRUE(asked);
    ASSERT_NE(pagino_ended, 0u);
    EXPECT_LT(pagino_ended, scribo_ended) << "pagino ended only when the run reached it";
    std::size_t pagino_records = 0;
    for (const auto& r : records)
        if (r.value("app", "") == "pagino") ++pagino_records;
    EXPECT_EQ(pagino_records, 1u) << "one result and nothing else for the app that waited";
    const auto& done = records.back();
    ASSERT_EQ(done["type"], "done");
    ASSERT_EQ(done["results"].size(), 3u);
    EXPECT_EQ(done["results"][0]["status"], "cancelled");
    EXPECT_EQ(done["results"][1]["status"], "installed");
    EXPECT_EQ(done["results"][2]["app"], "pagino");
    EXPECT_EQ(done["results"][2]["status"], "cancelled");
    EXPECT_EQ(done["results"][2]["errorCode"], nullptr);
    EXPECT_FALSE(fs::exists(temp_ / "apps" / "Kelo Pagino"));
}

TEST_F(Run, HelloMarksTheAppAnotherEngineIsWorkingOn) {
    auto busy = start(install_args("scribo", temp_ / "apps"), Input::Open,
                      {{"KELO_ENGINE_RATE", "100000"}});
    // From its first download record on, that engine holds scribo's lock.
    while (auto r = busy.next_record())
        if (r->value("detailCode", "") == "DOWNLOADING") break;
    const auto during = run({"hello"});
    ASSERT_EQ(during.exitCode, 0) << "hello waited for the lock or failed";
    for (const auto& app : during.records.at(0)["apps"]) {
        if (app["id"] == "scribo")
            EXPECT_EQ(app.value("busy", Json()), true);
        else
            EXPECT_FALSE(app.contains("busy")) << app["id"];
    }
    busy.send(R"({"type":"cancel"})");
    while (busy.next_line()) {
    }
    EXPECT_EQ(busy.wait(), 1);
    const auto after = run({"hello"});
    for (const auto& app : after.records.at(0)["apps"])
        EXPECT_FALSE(app.contains("busy")) << app["id"];
}

TEST_F(Run, ACancelOnceInstallingDoesNotStopThatApp) {
    auto engine = start(install_args("vistro,pagino", temp_ / "apps"), Input::Open);
    std::vector<Json> records;
    while (auto r = engine.next_record()) {
        if ((*r)["type"] == "stage" && (*r)["stage"] == "install" && (*r)["app"] == "vistro")
            engine.send(R"({"type":"cancel"})");
        records.push_back(std::move(*r));
    }
    EXPECT_EQ(engine.wait(), 1);
    const auto results = results_by_app(records);
    EXPECT_EQ(results.at("vistro")["status"], "installed");
    EXPECT_EQ(results.at("pagino")["status"], "cancelled");
}

TEST_F(Run, AnEngineKilledMidDownloadLeavesNothingThatBlocksTheNextRun) {
    {
        auto engine = start(install_args("scribo", temp_ / "apps"), Input::Open,
                            {{"KELO_ENGINE_RATE", kSlowRate}});
        while (auto r = engine.next_record()) {
            if (r->value("detailCode", "") == "DOWNLOADING" &&
                (*r)["detailArgs"]["downloadedBytes"] > 0)
                break;
        }
        engine.kill_now();
        EXPECT_EQ(engine.wait(), 128 + 9);
    }
    // A newer version meanwhile: the stopped download has another name than the next one.
    const auto newer = custom_catalog([](Json& c) { c["apps"][0]["latestVersion"] = "6.1"; });
    const auto again =
        run(install_args("scribo", temp_ / "apps"), {{"KELO_ENGINE_CATALOG", newer.string()}});
    EXPECT_EQ(results_by_app(again.records).at("scribo")["status"], "installed");
    EXPECT_TRUE(entries_below(home_ / "cache").empty());
}

TEST_F(Run, EnginesRunningAtOnceRecordEveryApp) {
    const std::vector<std::string> apps{"scribo", "tabulo", "vistro", "pagino"};
    std::vector<std::unique_ptr<EngineProcess>> engines;
    for (const auto& app : apps)
        engines.push_back(std::make_unique<EngineProcess>(install_args(app, temp_ / "apps"), env(),
                                                          Input::Closed, temp_ / "stderr.txt"));
    // Free-space and catalogue queries run beside them.
    const auto hello = run({"hello"});
    EXPECT_EQ(hello.exitCode, 0);
    for (auto& engine : engines) {
        while (engine->next_line()) {
        }
        EXPECT_EQ(engine->wait(), 0);
    }
    const auto recorded = state()["apps"];
    for (const auto& app : apps) EXPECT_TRUE(recorded.contains(app)) << app;
    for (const auto& entry : entries_below(home_))
        EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
}

}  // namespace
}  // namespace kelo::test

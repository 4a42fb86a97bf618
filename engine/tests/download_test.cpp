// Downloads from a real loopback release server that cuts, stalls, fails, redirects and
// corrupts on request (fixtures/release_server.py), with the built engine as a child process.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "engine_process.hpp"
#include "release_server.hpp"

namespace kelo::test {
namespace {

constexpr const char* kPackage = "packages/vistro-5.0.tar.gz";
// The server writes bodies in pieces of this size; a cut may cost one piece again.
constexpr std::int64_t kServerChunk = 64 * 1024;

std::int64_t package_size(const std::string& app) {
    const auto catalog = read_json(built_catalog());
    for (const auto& entry : catalog["apps"])
        if (entry["id"] == app) return entry["sizeBytes"].get<std::int64_t>();
    throw std::runtime_error("no app " + app);
}

int count_detail(const Outcome& outcome, const std::string& code) {
    int n = 0;
    for (const auto& r : outcome.records)
        if (r.value("type", "") == "progress" && r.value("detailCode", "") == code) ++n;
    return n;
}

class DownloadTest : public ServedEngineTest {
  protected:
    // The server as the source, with quick retries.
    std::map<std::string, std::string> net(std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> environment{{"KELO_ENGINE_SOURCE", server_->url()},
                                                       {"KELO_ENGINE_RETRY_DELAY_MS", "20"}};
        for (auto& [k, v] : extra) environment[k] = v;
        return environment;
    }

    Outcome install(std::map<std::string, std::string> extra = {}) const {
        return run({"run", "--action", "install", "--apps", "vistro"}, net(std::move(extra)));
    }

    // An install of scribo cut at 3 MB, then a long pause before the retry: the engine has
    // written down what it has when it announces the retry, and is killed in that pause.
    // Returns the resume record it leaves.
    [[nodiscard]] fs::path leave_a_part_cut_at_3_mb() const {
        server_->set_plan({{"packages/scribo-6.0.tar.gz", {"cut:3000000"}}});
        auto first = start({"run", "--action", "install", "--apps", "scribo"}, Input::Open,
                           net({{"KELO_ENGINE_RETRY_DELAY_MS", "600000"}}));
        while (const auto r = first.next_record())
            if (r->value("detailCode", "") == "RETRYING_DOWNLOAD") break;
        first.kill_now();
        std::ignore = first.wait();
        return home_ / "cache" / "scribo@6.0.part.resume";
    }

    void fresh_home() const {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
};

TEST_F(DownloadTest, PassingFaultsAreRetriedAndResumedWithoutLosingBytes) {
    const auto size = package_size("vistro");
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        // What each retry announces it keeps to go on from.
        std::vector<std::int64_t> keptAtRetries;
        std::vector<std::int64_t> ranges;  // first bytes asked for after the first request
        std::int64_t maxBytes;             // body bytes the server may send in all
    };
    const std::vector<Case> cases{
        {"a cut", {"cut:1000000", "ok"}, {1000000}, {1000000}, size + kServerChunk},
        // Only this case waits for a stall: a short stall time would take a slow moment of a
        // loaded machine for one too.
        {"a stall", {"stall:1000000", "ok"}, {1000000}, {1000000}, size + kServerChunk},
        {"503 twice", {"status:503", "status:503", "ok"}, {0, 0}, {}, size},
        // The file changed between the tries: the resume is refused, it starts from zero.
        {"a changed validator", {"cut:1000000", "newetag"}, {1000000}, {1000000}, 1000000 + size},
        // Bytes that cannot be resumed from are not kept: the second retry starts from zero.
        {"a wrong Content-Range",
         {"cut:1000000", "badrange", "ok"},
         {1000000, 0},
         {1000000},
         1000000 + size + size},
        // More bytes than signed: the engine stops at the signed length.
        {"an endless body", {"endless"}, {}, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_home();
        server_->set_plan({{kPackage, c.faults}});
        const bool stalls = c.faults.front().rfind("stall:", 0) == 0;
        const auto outcome =
            install(stalls ? std::map<std::string, std::string>{{"KELO_ENGINE_STALL_SECONDS", "2"}}
                           : std::map<std::string, std::string>{});
        const auto results = results_by_app(outcome.records);
        EXPECT_EQ(results.at("vistro")["status"], "installed") << outcome.stderrText;
        std::vector<std::int64_t> kept;
        for (const auto& r : outcome.records) {
            if (r.value("detailCode", "") != "RETRYING_DOWNLOAD") continue;
            // The bar stays at the kept bytes, with their count, instead of an animation.
            const auto bytes = r["detailArgs"].value("downloadedBytes", std::int64_t{-1});
            kept.push_back(bytes);
            EXPECT_EQ(r["detailArgs"].value("totalBytes", std::int64_t{-1}), size);
            EXPECT_FALSE(r["indeterminate"].get<bool>());
            EXPECT_EQ(r["percent"].get<int>(), bytes * 80 / size);
        }
        EXPECT_EQ(kept, c.keptAtRetries);
        EXPECT_EQ(server_->ranges_asked(kPackage), c.ranges);
        if (c.maxBytes >= 0) {
            EXPECT_LE(server_->bytes_sent(kPackage), c.maxBytes);
        }
        EXPECT_GE(server_->bytes_sent(kPackage), size);
        EXPECT_EQ(entries_below(home_ / "cache"), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_regular_file(home_ / "apps" / "Kelo Vistro" / "README.txt"));
    }
}

TEST_F(DownloadTest, FailuresEndWithTheirOwnCode) {
    struct Case {
        const char* name;
        Json plan;
        const char* code;
        int retries;
    };
    const auto elsewhere = "redirect:" + std::to_string(closed_port());
    // A byte of the catalogue's signed part, inside a text: a tampered catalogue, however
    // the flipped byte reads, is one no signature holds for.
    std::ifstream catalogue_file(built_release() / "catalog.json", std::ios::binary);
    const std::string catalogue(std::istreambuf_iterator<char>(catalogue_file), {});
    const auto in_a_name = catalogue.find("Kelo Scribo") + 5;
    const std::vector<Case> cases{
        {"404", {{kPackage, {"status:404"}}}, "PACKAGE_NOT_FOUND", 0},
        {"a redirect to another port", {{kPackage, {elsewhere}}}, "UNTRUSTED_SOURCE", 0},
        {"a flipped byte", {{kPackage, {"flip:1000"}}}, "VERIFY_FAILED", 0},
        {"503 for ever", {{kPackage, {"status:503"}}}, "DOWNLOAD_FAILED", 5},
        {"a flipped byte in the catalogue",
         {{"catalog.json", {"flip:" + std::to_string(in_a_name)}}},
         "SIGNATURE_FAILED",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_home();
        server_->set_plan(c.plan);
        const auto outcome = install();
        const auto result = results_by_app(outcome.records).at("vistro");
        EXPECT_EQ(result["status"], "failed");
        EXPECT_EQ(result["errorCode"], c.code) << outcome.stderrText;
        EXPECT_EQ(count_detail(outcome, "RETRYING_DOWNLOAD"), c.retries);
        // Bytes that failed their check are not kept.
        EXPECT_EQ(entries_below(home_ / "cache"), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(home_ / "apps" / "Kelo Vistro"));
    }
}

TEST_F(DownloadTest, AKilledDownloadGoesOnFromWhatItHadWrittenDown) {
    const auto size = package_size("scribo");
    const std::string package = "packages/scribo-6.0.tar.gz";
    const auto record = leave_a_part_cut_at_3_mb();
    ASSERT_TRUE(fs::exists(record)) << stderr_text();
    const auto verified = read_json(record)["verified"].get<std::int64_t>();
    EXPECT_EQ(verified, 3000000);

    // The next engine settles what the killed one left, keeps the part and goes on from it.
    server_->set_plan(Json::object());
    const auto outcome = run({"run", "--action", "install", "--apps", "scribo"}, net());
    EXPECT_EQ(results_by_app(outcome.records).at("scribo")["status"], "installed")
        << outcome.stderrText;
    EXPECT_EQ(server_->ranges_asked(package), std::vector<std::int64_t>{verified});
    EXPECT_EQ(server_->bytes_sent(package), size - verified);
    EXPECT_EQ(entries_below(home_ / "cache"), std::vector<std::string>{});
}

TEST_F(DownloadTest, ACancelStopsTheTransferAndDropsThePart) {
    // The server sends 1 MB and then nothing: the cancel comes while the engine waits.
    server_->set_plan({{"packages/scribo-6.0.tar.gz", {"stall:1000000"}}});
    auto engine = start({"run", "--action", "install", "--apps", "scribo"}, Input::Open, net());
    std::optional<Json> result;
    while (const auto r = engine.next_record()) {
        if (r->value("detailCode", "") == "DOWNLOADING" &&
            r->at("detailArgs").value("downloadedBytes", 0) > 0)
            engine.send(R"({"type":"cancel"})");
        if (r->value("type", "") == "app-result") result = r;
    }
    EXPECT_EQ(engine.wait(), 1);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["status"], "cancelled");
    EXPECT_EQ(entries_below(home_ / "cache"), std::vector<std::string>{});
}

TEST_F(DownloadTest, AnUnreachableSourceLeavesTheLastVerifiedCatalogue) {
    const auto offline = std::map<std::string, std::string>{
        {"KELO_ENGINE_SOURCE", "http://127.0.0.1:" + std::to_string(closed_port())}};
    // Never reached: nothing to show, and why as a code.
    const auto never = run({"hello"}, offline);
    EXPECT_EQ(never.exitCode, 1);
    EXPECT_EQ(never.records.back().value("errorCode", ""), "NETWORK_UNAVAILABLE");
    const auto online = run({"hello"}, net());
    ASSERT_EQ(online.exitCode, 0);
    const auto checked = online.records.front().value("checkedAt", "");
    EXPECT_FALSE(online.records.front().contains("sourceError"));
    // Checked just now: a time of today, to the second.
    const auto now = std::time(nullptr);
    std::tm parts{};
    ASSERT_NE(strptime(checked.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts), nullptr) << checked;
    EXPECT_LE(std::abs(now - timegm(&parts)), 60);

    // Seconds later: the kept copy says when it was checked, not now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto hello = run({"hello"}, offline);
    ASSERT_EQ(hello.exitCode, 0) << hello.stderrText;
    EXPECT_EQ(hello.records.front()["mode"], "offline");
    EXPECT_EQ(hello.records.front().value("sourceError", ""), "NETWORK_UNAVAILABLE");
    EXPECT_EQ(hello.records.front().value("checkedAt", ""), checked);
    EXPECT_EQ(hello.records.front()["apps"].size(), 4u);
    const auto check = run({"check-updates"}, offline);
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.records.front()["type"], "update-check-result");
    const auto install = run({"run", "--action", "install", "--apps", "vistro"}, offline);
    EXPECT_EQ(results_by_app(install.records).at("vistro")["errorCode"], "NETWORK_UNAVAILABLE");
}

TEST_F(DownloadTest, OnlyHttpsOrThisComputersHttpIsTrusted) {
    for (const std::string source :
         {"http://example.com/release", "http://10.0.0.1/", "ftp://127.0.0.1/release"}) {
        SCOPED_TRACE(source);
        const auto outcome = run({"run", "--action", "install", "--apps", "vistro"},
                                 {{"KELO_ENGINE_SOURCE", source}});
        EXPECT_EQ(results_by_app(outcome.records).at("vistro")["errorCode"], "UNTRUSTED_SOURCE");
    }
    // The silent mode's own option, over any KELO_ENGINE_SOURCE.
    const auto silent =
        run({"--silent", "install", "--apps", "vistro", "--source", "http://example.com/"}, net());
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_NE(silent.stderrText.find("vistro: failed (UNTRUSTED_SOURCE)"), std::string::npos);
    const auto served = run({"--silent", "install", "--apps", "vistro", "--source", server_->url()},
                            {{"KELO_ENGINE_SOURCE", "http://example.com/"}});
    EXPECT_EQ(served.exitCode, 0) << served.stderrText;
}

// libcurl takes a connection closed after the status line, inside the headers, for a whole
// answer without a body: a cut there is retried like any other, for metadata and packages.
TEST_F(DownloadTest, AnAnswerCutInsideItsHeadersIsRetried) {
    for (const std::string cut : {"headcut:17", "headcut:30"}) {
        SCOPED_TRACE(cut);
        fresh_home();
        server_->set_plan({{"catalog.json", {cut, "ok"}}, {kPackage, {cut, "ok"}}});
        const auto outcome = install();
        EXPECT_EQ(results_by_app(outcome.records).at("vistro")["status"], "installed")
            << outcome.stderrText;
        EXPECT_EQ(count_detail(outcome, "RETRYING_DOWNLOAD"), 1);
        EXPECT_EQ(server_->bytes_sent(kPackage), package_size("vistro"));
    }
}

// The proxy variables are for the way out: a source on this computer is never reached
// through a proxy, which would ask its own loopback, or carry plain http off the computer.
TEST_F(DownloadTest, ASourceOnThisComputerBypassesTheProxy) {
    const auto proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    const auto outcome = install(
        {{"http_proxy", proxy}, {"https_proxy", proxy}, {"all_proxy", proxy}, {"no_proxy", ""}});
    EXPECT_EQ(results_by_app(outcome.records).at("vistro")["status"], "installed")
        << outcome.stderrText;
    EXPECT_EQ(server_->bytes_sent(kPackage), package_size("vistro"));
}

// The bytes that came before a stall are shown while it lasts, not only once more come: the
// cancel below waits for them and has to come before the stall's retry.
TEST_F(DownloadTest, BytesThatCameBeforeAStallAreShownWhileItLasts) {
    server_->set_plan({{"packages/scribo-6.0.tar.gz", {"stall:1000000"}}});
    auto engine = start({"run", "--action", "install", "--apps", "scribo"}, Input::Open, net());
    int retries = 0;
    std::optional<Json> result;
    bool sent = false;
    while (const auto r = engine.next_record()) {
        if (r->value("detailCode", "") == "RETRYING_DOWNLOAD") ++retries;
        if (!sent && r->value("detailCode", "") == "DOWNLOADING" &&
            r->at("detailArgs").value("downloadedBytes", 0) >= 1000000) {
            engine.send(R"({"type":"cancel"})");
            sent = true;
        }
        if (r->value("type", "") == "app-result") result = r;
    }
    EXPECT_EQ(engine.wait(), 1);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["status"], "cancelled");
    EXPECT_EQ(retries, 0);
}

// Connections refused for longer than the run waits for the network: the network is
// unavailable, and the part an earlier run left stays for the next run.
TEST_F(DownloadTest, AnUnreachableServerIsUnavailableAfterTheWaitWithAPartToGoOnFrom) {
    const auto record = leave_a_part_cut_at_3_mb();
    ASSERT_TRUE(fs::exists(record)) << stderr_text();

    // The metadata comes, then the server is gone.
    server_->set_plan({{"catalog.json", {"thenrefuse"}}});
    const auto outcome = run({"run", "--action", "install", "--apps", "scribo"},
                             net({{"KELO_ENGINE_NETWORK_WAIT_SECONDS", "1"}}));
    EXPECT_EQ(results_by_app(outcome.records).at("scribo")["errorCode"], "NETWORK_UNAVAILABLE")
        << outcome.stderrText;
    // The wait was announced as retries.
    EXPECT_GE(count_detail(outcome, "RETRYING_DOWNLOAD"), 2);
    EXPECT_EQ(read_json(record)["verified"], 3000000);
}

// The server goes away in the middle of a download and comes back a few seconds later on
// the same address: the run waits for it, saying so, and goes on from where it was.
TEST_F(DownloadTest, ARunWaitsForTheNetworkAndGoesOnWhereItWas) {
    server_->set_plan({{kPackage, {"away:2000000:3", "ok"}}});
    const auto outcome = install();
    EXPECT_EQ(results_by_app(outcome.records).at("vistro")["status"], "installed")
        << outcome.stderrText;
    EXPECT_GE(count_detail(outcome, "RETRYING_DOWNLOAD"), 3);
    const auto ranges = server_->ranges_asked(kPackage);
    ASSERT_EQ(ranges.size(), 1U);
    EXPECT_GE(ranges.front(), 2000000 - kServerChunk);
    EXPECT_LE(server_->bytes_sent(kPackage), package_size("vistro") + kServerChunk);

    // A cancel ends the wait at once.
    fresh_home();
    server_->set_plan({{kPackage, {"away:2000000:60", "ok"}}});
    auto engine = start({"run", "--action", "install", "--apps", "vistro"}, Input::Open, net());
    std::optional<Json> result;
    int retries = 0;
    while (const auto r = engine.next_record()) {
        if (r->value("detailCode", "") == "RETRYING_DOWNLOAD" && ++retries == 2)
            engine.send(R"({"type":"cancel"})");
        if (r->value("type", "") == "app-result") result = r;
    }
    EXPECT_EQ(engine.wait(), 1);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["status"], "cancelled");
}

// A sender that drips a byte now and then holds neither the metadata (hello shows the kept
// catalogue when its deadline passes) nor a download (too slow is a stall, retried); one
// that answers every range from byte 0 again does not loop for ever.
TEST_F(DownloadTest, ASlowOrLoopingSenderHoldsTheEngineOnlySoLong) {
    ASSERT_EQ(run({"hello"}, net()).exitCode, 0);
    server_->set_plan({{"catalog.json", {"drip:0.5"}}});
    const auto hello = run({"hello"}, net({{"KELO_ENGINE_METADATA_SECONDS", "2"}}));
    ASSERT_EQ(hello.exitCode, 0) << hello.stderrText;
    EXPECT_EQ(hello.records.front()["mode"], "offline");

    server_->set_plan({{kPackage, {"drip:0.5", "drip:0.5", "ok"}}});
    const auto dripped = install({{"KELO_ENGINE_STALL_SECONDS", "2"}});
    EXPECT_EQ(results_by_app(dripped.records).at("vistro")["status"], "installed")
        << dripped.stderrText;
    EXPECT_EQ(count_detail(dripped, "RETRYING_DOWNLOAD"), 2);

    // Headers without end: the try ends, and says why.
    fresh_home();
    server_->set_plan({{kPackage, {"endlesshead"}}});
    const auto endless = install();
    EXPECT_EQ(results_by_app(endless.records).at("vistro")["errorCode"], "DOWNLOAD_FAILED");
    EXPECT_NE(endless.stderrText.find("headers go on past"), std::string::npos)
        << endless.stderrText;

    fresh_home();
    server_->set_plan({{kPackage, {"fromzero:1100000"}}});
    const auto looping = install();
    EXPECT_EQ(results_by_app(looping.records).at("vistro")["errorCode"], "DOWNLOAD_FAILED")
        << looping.stderrText;
    EXPECT_LE(count_detail(looping, "RETRYING_DOWNLOAD"), 6);
}

// A resume record vouches only for a part of the very package it names: one written for
// another size or checksum (a package re-signed since) is not gone on from.
// A record of another package, or of another shape (damaged), vouches for nothing: the
// download starts again from the beginning.
TEST_F(DownloadTest, AResumeRecordOfAnotherPackageIsNotGoneOnFrom) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    for (const auto& c : {
             Case{"another sha256", [](Json& r) { r["sha256"] = std::string(64, 'b'); }},
             Case{"another size", [](Json& r) { r["size"] = r["size"].get<std::int64_t>() + 1; }},
             Case{"a sha256 that is a number", [](Json& r) { r["sha256"] = 5; }},
             Case{"a size that is text", [](Json& r) { r["size"] = r["size"].dump(); }},
             Case{"a length that is text", [](Json& r) { r["verified"] = r["verified"].dump(); }},
         }) {
        SCOPED_TRACE(c.name);
        fresh_home();
        const auto record = leave_a_part_cut_at_3_mb();
        ASSERT_TRUE(fs::exists(record)) << stderr_text();
        auto saved = read_json(record);
        c.change(saved);
        std::ofstream(record) << saved.dump();
        server_->set_plan({});
        const auto outcome = run({"run", "--action", "install", "--apps", "scribo"}, net());
        const auto results = results_by_app(outcome.records);
        ASSERT_EQ(results.count("scribo"), 1u) << outcome.stderrText;
        EXPECT_EQ(results.at("scribo")["status"], "installed") << outcome.stderrText;
        EXPECT_TRUE(server_->ranges_asked("packages/scribo-6.0.tar.gz").empty());
    }
}

// A run whose every app is cancelled ends while its metadata is still on the way.
TEST_F(DownloadTest, CancellingEveryAppStopsTheMetadataFetch) {
    server_->set_plan({{"catalog.json", {"stall:100"}}});
    auto engine = start({"run", "--action", "install", "--apps", "vistro,scribo"}, Input::Open,
                        net({{"KELO_ENGINE_STALL_SECONDS", "600"}}));
    std::optional<Json> done;
    while (const auto r = engine.next_record()) {
        if (r->value("detailCode", "") == "CHECKING") {
            engine.send(R"({"type":"cancel","app":"scribo"})");
            engine.send(R"({"type":"cancel","app":"vistro"})");
        }
        if (r->value("type", "") == "done") done = r;
    }
    EXPECT_EQ(engine.wait(), 1);
    ASSERT_TRUE(done.has_value());
    for (const auto& result : (*done)["results"]) EXPECT_EQ(result["status"], "cancelled");
}

// A release's address is a folder of files: with or without its last slash, under a path of
// the server; one with a query or a fragment cannot name them and is refused as unusable.
TEST_F(DownloadTest, TheSourceAddressIsAFolderOfTheServer) {
    // The server of the folder that holds the release.
    fs::create_directories(temp_ / "www");
    const ReleaseServer www(built_release().parent_path(), temp_ / "www");
    const auto folder = built_release().filename().string();
    struct Case {
        std::string source;
        const char* status;
    };
    const std::vector<Case> cases{
        {www.url() + "/" + folder, "installed"},
        {www.url() + "/" + folder + "/", "installed"},
        {server_->url() + "/?channel=stable", "failed"},
        {server_->url() + "/#stable", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        fresh_home();
        const auto outcome = install({{"KELO_ENGINE_SOURCE", c.source}});
        const auto result = results_by_app(outcome.records).at("vistro");
        EXPECT_EQ(result["status"], c.status) << outcome.stderrText;
        if (std::string(c.status) == "failed") {
            EXPECT_EQ(result["errorCode"], "UNTRUSTED_SOURCE");
        }
    }
}

// What came before a stall is written down during it (as every 2 s while bytes stream): an
// engine killed then leaves a part the next one goes on from.
TEST_F(DownloadTest, AnEngineKilledDuringAStallKeepsWhatCameBeforeIt) {
    const auto size = package_size("scribo");
    const std::string package = "packages/scribo-6.0.tar.gz";
    // 1 MB, then nothing, and neither side gives up while the test lasts: one transfer, no
    // retry, so only the periodic checkpoint can write the record down.
    server_->set_plan({{package, {"stall:1000000"}}});
    auto first = start({"run", "--action", "install", "--apps", "scribo"}, Input::Open,
                       net({{"KELO_ENGINE_STALL_SECONDS", "600"}}));
    const auto record = home_ / "cache" / "scribo@6.0.part.resume";
    const auto written = [&] {
        return fs::exists(record) && read_json(record).value("verified", 0) == 1000000;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!written() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.kill_now();
    std::ignore = first.wait();
    ASSERT_TRUE(written()) << stderr_text();
    // The killed transfer is counted once its connection closes; then the next plan.
    while (server_->bytes_sent(package) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    server_->set_plan(Json::object());
    const auto outcome = run({"run", "--action", "install", "--apps", "scribo"}, net());
    EXPECT_EQ(results_by_app(outcome.records).at("scribo")["status"], "installed")
        << outcome.stderrText;
    EXPECT_EQ(server_->ranges_asked(package), std::vector<std::int64_t>{1000000});
    EXPECT_EQ(server_->bytes_sent(package), size - 1000000);
}

}  // namespace
}  // namespace kelo::test

// Updates from deltas: two signed releases made with the release tool, the second with
// --previous, served from a loopback server that counts what it sends. The update must take
// only the delta when it can, the whole package whenever the delta cannot be trusted or
// used, and end byte for byte at the new version either way.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "engine_process.hpp"
#include "release/delta_codec.hpp"
#include "release/package.hpp"
#include "release/signing.hpp"
#include "release_server.hpp"

namespace kelo::test {
namespace {

// Mode defaults to Plain, so only an entry that must be run, here the launcher script, has to name
// its mode.
PackageEntry file(const std::string& path, const std::string& content,
                  PackageEntry::Mode mode = PackageEntry::Mode::Plain) {
    return {path, PackageEntry::Kind::File, content, mode};
}

// Bytes that do not compress, like a program's.
std::string noise(std::size_t size, std::uint32_t seed) {
    // A xorshift generator: the same seed gives the same bytes on each call, so separately built
    // versions share content exactly. The seed must not be 0, since shifts and xors of 0 stay 0
    // and the result would be a run of zero bytes.
    std::string bytes(size, '\0');
    for (auto& c : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // Only the low 8 bits of the 32-bit state are kept for each byte.
        c = static_cast<char>(seed);
    }
    return bytes;
}

// A "library" whose next build moves some code and changes a few bytes.
std::string library(int version) {
    // Both versions start from the same seed, so they differ only by the edits below.
    auto bytes = noise(400000, 7);
    if (version >= 2) {
        // The insert shifts everything after offset 1000 by 23 bytes, to 400023 in all. Comparing
        // old and new at equal offsets would find almost nothing in common, so a small delta has
        // to find the moved code.
        bytes.insert(1000, "a few bytes of new code");
        // Offsets 5000, 9096, 13192 and so on, 97 in all. The step is a multiple of 256, so the
        // low byte of i is the same each time and every place gets 0x88 (5000 = 19 * 256 + 136).
        for (std::size_t i = 5000; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i);
    }
    return bytes;
}

// Versions 0 and 1 differ only in the launcher's echo line. From 2 on the library changes, one
// file goes and another comes, so a delta to 2 has to cover a patched, an unchanged, a removed and
// a wholly new file.
std::vector<PackageEntry> version_files(int version) {
    const auto v = std::to_string(version);
    std::vector<PackageEntry> files{
        file("kelo-vistro", "#!/bin/sh\necho v" + v + "\n", PackageEntry::Mode::Executable),
        file("lib/vistro-core.bin", library(version)),
        file("share/unchanged.bin", noise(200000, 11))};
    if (version < 2) files.push_back(file("share/old/dropped.txt", "only before 2"));
    if (version >= 2) files.push_back(file("share/new/added.bin", noise(3000, 13)));
    return files;
}

// Each test gets its own four signed releases under temp_, and a server that offers only 2.0.
// Older versions are installed straight from their folders, so the server's counts hold nothing
// but the update under test. Sizes and paths to compare with are read from the signed catalogue,
// not written into the tests.
class DeltaUpdate : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        location_ = temp_ / "Apps";
        // 0.5 is a version no delta starts from; 2.0 has deltas from 0.0 and 1.0.
        make("0.5", 0, 1, {});
        // The same files as 0.5 under another version number: whether a delta is offered hangs on
        // the installed version, not on what the files hold.
        make("0.0", 0, 2, {});
        make("1.0", 1, 3, {});
        // Made last, because the release tool reads the folders of the earlier releases it is
        // given as --previous.
        make("2.0", 2, 4, {release("0.0"), release("1.0")});
        // The app list given to the release tool holds one app, so index 0 is vistro. The plain
        // auto copies the entry before the temporary document it comes from is gone.
        const auto signed_app = read_json(release("2.0") / "catalog.json")["signed"]["apps"][0];
        deltas_ = signed_app["deltas"];
        packageSize_ = signed_app["sizeBytes"].get<std::int64_t>();
        fs::create_directories(temp_ / "expected");
        // The tree every update must end at comes from unpacking the 2.0 package itself,
        // independently of any delta.
        std::ignore = unpack_package_at(temp_ / "vistro-2.0.tar.gz", temp_ / "expected");
        server_ = std::make_unique<ReleaseServer>(release("2.0"), temp_);
    }

    // A signed release of `version` with the files of `content`, signed as catalogue
    // version `number`, with deltas from the `previous` releases.
    void make(const std::string& version, int content, int number,
              const std::vector<fs::path>& previous) {
        const auto package = temp_ / ("vistro-" + version + ".tar.gz");
        write_package(package, version_files(content));
        Json app;
        // The vistro entry of the built catalogue serves as a template; only its version and
        // package are replaced, so the other fields stay as in a real release.
        const auto built = read_json(built_catalog());
        for (const auto& entry : built["apps"])
            if (entry["id"] == "vistro") app = entry;
        app["latestVersion"] = version;
        app["package"] = package.string();
        const auto apps = temp_ / ("apps-" + version + ".json");
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before the release tool reads it.
        std::ofstream(apps) << Json{{"apps", Json::array({app})}}.dump();
        std::vector<std::string> args{
            "sign",      build_keys().string(),  "--apps",         apps.string(),
            "--version", std::to_string(number), "--expires-days", "30"};
        for (const auto& dir : previous) args.insert(args.end(), {"--previous", dir.string()});
        args.push_back(release(version).string());
        release_tool(args);
    }
    void TearDown() override {
        // The server works on folders below temp_, so it is stopped before the base class tears
        // down.
        server_.reset();
        EngineTest::TearDown();
    }

    [[nodiscard]] fs::path release(const std::string& version) const {
        return temp_ / ("release-" + version);
    }
    [[nodiscard]] std::string delta_path(const std::string& from) const {
        for (const auto& d : deltas_)
            if (d["fromVersion"] == from) return d["path"].get<std::string>();
        return {};
    }
    [[nodiscard]] std::int64_t delta_size(const std::string& from) const {
        for (const auto& d : deltas_)
            if (d["fromVersion"] == from) return d["sizeBytes"].get<std::int64_t>();
        // No real size is negative, so a missing delta fails the comparison instead of passing as
        // an empty one.
        return -1;
    }
    [[nodiscard]] fs::path app_dir() const { return location_ / "Kelo Vistro"; }

    // Returns void because the ASSERT macros need it. The source is the release folder itself, so
    // nothing here goes through the server.
    void install(const std::string& version) {
        const auto done = run(
            {"run", "--action", "install", "--apps", "vistro", "--install-dir", location_.string()},
            {{"KELO_ENGINE_SOURCE", release(version).string()}});
        ASSERT_EQ(done.exitCode, 0) << done.stderrText;
    }

    [[nodiscard]] std::map<std::string, std::string> net() const {
        return {{"KELO_ENGINE_SOURCE", server_->url()}, {"KELO_ENGINE_RETRY_DELAY_MS", "20"}};
    }

    // Asks a fresh engine for the size it would show now. That depends on what is installed: the
    // delta's size when one fits the installed version, otherwise the package's.
    [[nodiscard]] std::int64_t shown_size() const {
        const auto hello = run({"hello"}, net());
        for (const auto& r : hello.records)
            if (r["type"] == "hello")
                for (const auto& app : r["apps"])
                    if (app["id"] == "vistro") return app["sizeBytes"].get<std::int64_t>();
        ADD_FAILURE() << "no hello for vistro";
        return -1;
    }

    // Updates through the server with `plan`; the result and what the server sent.
    struct Sent {
        std::string status;
        std::int64_t delta = 0;
        std::int64_t package = 0;
    };
    Sent update(const Json& plan, const std::string& from = "1.0") {
        // The fallback test sends several updates through one server and compares each count with
        // a single package, so it relies on the counts starting again with each plan.
        server_->set_plan(plan);
        const auto done = run({"run", "--action", "update", "--apps", "vistro"}, net());
        EXPECT_EQ(done.exitCode, 0) << done.stderrText;
        const auto results = results_by_app(done.records);
        // A run without a result for vistro gives an empty status, which fails the caller's check
        // instead of throwing. An empty `from` means there is no delta to count, so 0 is returned
        // without asking the server.
        return {results.count("vistro") ? results.at("vistro")["status"].get<std::string>() : "",
                from.empty() ? 0 : server_->bytes_sent(delta_path(from)),
                server_->bytes_sent("packages/vistro-2.0.tar.gz")};
    }

    fs::path location_;
    Json deltas_;
    std::int64_t packageSize_ = 0;
    std::unique_ptr<ReleaseServer> server_;
};

TEST_F(DeltaUpdate, TheReleaseToolSignsADeltaFromEachEarlierVersion) {
    ASSERT_EQ(deltas_.size(), 2u);
    for (const auto& d : deltas_) {
        const auto path = release("2.0") / d["path"].get<std::string>();
        EXPECT_EQ(d["sizeBytes"].get<std::int64_t>(),
                  static_cast<std::int64_t>(fs::file_size(path)));
        // The package holds about 603000 bytes of noise that gzip cannot shrink, so a quarter is
        // roughly 150000. A delta that carried the library or the 200000 unchanged bytes whole
        // would go over it.
        EXPECT_LT(d["sizeBytes"].get<std::int64_t>(), packageSize_ / 4) << d.dump();
        std::map<std::string, std::string> methods;
        for (const auto& f : d["files"]) methods[f["path"]] = f["method"];
        EXPECT_EQ(methods.at("share/unchanged.bin"), "copy");
        // A new file has no earlier copy to patch from, so it is carried whole, merely compressed.
        EXPECT_EQ(methods.at("share/new/added.bin"), "zstd");
        EXPECT_EQ(methods.count("share/old/dropped.txt"), 0u);
    }
}

TEST_F(DeltaUpdate, AnUpdateDownloadsOnlyTheDeltaAndEndsAtTheNewVersion) {
    install("1.0");
    // A file the package does not know must neither be lost nor make the engine turn down the
    // delta.
    std::ofstream(app_dir() / "my notes.txt") << "the user's own";
    // The page shows what this update will download.
    EXPECT_EQ(shown_size(), delta_size("1.0"));
    const auto sent = update(Json::object());
    EXPECT_EQ(sent.status, "updated");
    EXPECT_EQ(sent.delta, delta_size("1.0"));
    EXPECT_EQ(sent.package, 0);
    auto expected = tree_of(temp_ / "expected");
    expected["my notes.txt"] = "the user's own";
    // Comparing whole trees also shows that share/old/dropped.txt, which 1.0 installed, is gone.
    EXPECT_EQ(tree_of(app_dir()), expected);
    // The trees compare contents, so the launcher's executable bit needs a check of its own.
    EXPECT_EQ(fs::status(app_dir() / "kelo-vistro").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(entries_below(home_ / "cache"), std::vector<std::string>{});
    // Current now: the page shows the package again.
    EXPECT_EQ(shown_size(), packageSize_);
}

// Each time the delta cannot be used, the whole package is downloaded instead and the end
// is the same.
TEST_F(DeltaUpdate, FallsBackToThePackageWhenTheDeltaCannotBeUsed) {
    struct Case {
        std::string name;
        std::string installed;
        std::function<void(const fs::path& app)> change;  // by the user, before the update
        Json plan;                                        // of the server for the delta
        std::int64_t shown;                               // -1: the package's size
    };
    const auto d = delta_path("1.0");
    const std::vector<Case> cases{
        {"a delta damaged on the way", "1.0", nullptr, {{d, {"flip:100"}}}, delta_size("1.0")},
        {"a delta missing from the server",
         "1.0",
         nullptr,
         {{d, {"status:404"}}},
         delta_size("1.0")},
        {"a delta cut off for good", "1.0", nullptr, {{d, {"cut:10"}}}, delta_size("1.0")},
        {"a file the user changed in place", "1.0",
         [](const fs::path& app) {
             // Opening for both reading and writing does not truncate, so one byte changes and the
             // file keeps its size. The page still shows the delta's size in this case, while a
             // removed file already makes it show the package's.
             std::fstream f(app / "lib/vistro-core.bin",
                            std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(10);
             f.put('!');
         },
         Json::object(), delta_size("1.0")},
        {"a file the user removed", "1.0",
         [](const fs::path& app) { fs::remove(app / "share/unchanged.bin"); }, Json::object(), -1},
        {"a version without a delta", "0.5", nullptr, Json::object(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Both the engine's state and the installed app go, so no case starts from what the one
        // before left.
        fs::remove_all(home_, ec);
        fs::remove_all(location_, ec);
        install(c.installed);
        if (c.change) c.change(app_dir());
        EXPECT_EQ(shown_size(), c.shown < 0 ? packageSize_ : c.shown);
        const auto sent = update(c.plan, c.installed == "1.0" ? "1.0" : "");
        EXPECT_EQ(sent.status, "updated");
        EXPECT_EQ(sent.package, packageSize_);
        // Where only the transfer is at fault, some of the delta may well have been sent, so its
        // count is not checked there. After a local change the engine must not ask for it at all.
        if (c.change) {
            EXPECT_EQ(sent.delta, 0) << "a changed copy cannot take the delta";
        }
        EXPECT_EQ(tree_of(app_dir()), tree_of(temp_ / "expected"));
        EXPECT_EQ(entries_below(home_ / "cache"), std::vector<std::string>{});
        EXPECT_EQ(entries_below(home_ / "journal"), std::vector<std::string>{});
    }
}

// A signed delta path must stay inside the release, like a package's; and the release tool
// signs only the deltas it measured itself, never ones its input lists.
TEST_F(DeltaUpdate, DeltaPathsStayInsideTheReleaseAndOnlyMeasuredOnesAreSigned) {
    auto envelope = read_json(release("2.0") / "catalog.json");
    envelope["signed"]["apps"][0]["deltas"][0]["path"] = "../outside.delta";
    // The edited catalogue is signed again with the real key over its canonical bytes. The
    // signature therefore holds, and the refusal can only come from the check of the path.
    const auto key = SigningKey::load(build_keys() / "catalog.key");
    envelope["signatures"] = Json::array(
        {{{"keyid", key.key_id()}, {"sig", key.sign(canonical_bytes(envelope["signed"]))}}});
    std::ofstream(release("2.0") / "catalog.json") << envelope.dump();
    const auto hello = run({"hello"}, {{"KELO_ENGINE_SOURCE", release("2.0").string()}});
    EXPECT_EQ(hello.exitCode, 1);
    EXPECT_NE(hello.records.back().value("error", "").find("a delta path leaves the release"),
              std::string::npos)
        << hello.records.back().dump();

    auto apps = read_json(temp_ / "apps-2.0.json");
    // The input now lists deltas, but the call below names no --previous release, so the tool has
    // measured none and must write none.
    apps["apps"][0]["deltas"] = envelope["signed"]["apps"][0]["deltas"];
    std::ofstream(temp_ / "apps-2.0.json") << apps.dump();
    release_tool({"sign", build_keys().string(), "--apps", (temp_ / "apps-2.0.json").string(),
                  "--version", "5", "--expires-days", "30", (temp_ / "resigned").string()});
    EXPECT_FALSE(
        read_json(temp_ / "resigned" / "catalog.json")["signed"]["apps"][0].contains("deltas"));
}

// A delta that downloads and verifies but makes other bytes than signed (a publisher's
// mistake, say) is taken back before anything moves, and the package installed instead.
TEST_F(DeltaUpdate, ADeltaThatMakesTheWrongFilesIsTakenBack) {
    install("1.0");
    auto catalog = read_json(release("2.0") / "catalog.json")["signed"];
    for (auto& app : catalog["apps"]) {
        // The edited catalogue is written outside the release folder, so paths relative to that
        // folder are made absolute.
        app["package"] = (release("2.0") / app["package"].get<std::string>()).string();
        for (auto& delta : app["deltas"]) {
            delta["path"] = (release("2.0") / delta["path"].get<std::string>()).string();
            // Only the expected hash of the rebuilt library changes. The delta file is untouched,
            // so the mismatch shows up only once the library has been rebuilt from it.
            for (auto& f : delta["files"])
                if (f["path"] == "lib/vistro-core.bin") f["sha256"] = std::string(64, '0');
        }
    }
    std::ofstream(temp_ / "wrong.json") << catalog.dump();
    const auto done = run({"run", "--action", "update", "--apps", "vistro"},
                          {{"KELO_ENGINE_CATALOG", (temp_ / "wrong.json").string()}});
    EXPECT_EQ(done.exitCode, 0) << done.stderrText;
    EXPECT_EQ(results_by_app(done.records).at("vistro")["status"], "updated");
    // The end state would look the same had the delta never been tried; this message proves it was
    // applied and then refused.
    EXPECT_NE(done.stderrText.find("does not match its signed SHA-256"), std::string::npos)
        << done.stderrText;
    EXPECT_EQ(tree_of(app_dir()), tree_of(temp_ / "expected"));
    EXPECT_FALSE(fs::exists(location_ / ".Kelo Vistro.kelo-staging"));
}

// Each payload kind decodes to exactly the new bytes; a damaged one is refused, never
// turned into other bytes.
TEST(DeltaCodec, PayloadsRoundTripAndRefuseDamage) {
    const auto before = library(1);
    const auto after = library(2);
    struct Method {
        std::string name;
        std::string payload;
        std::function<void(std::string_view, const ByteSink&)> apply;
    };
    // Each apply is told the exact decoded size, 400023 bytes. The two patch kinds also need the
    // old bytes, while plain zstd works without them.
    const std::vector<Method> methods{
        {"bsdiff-zstd", bsdiff_zstd(before, after),
         [&](std::string_view p, const ByteSink& out) {
             bsdiff_zstd_apply(before, p, static_cast<std::int64_t>(after.size()), out);
         }},
        {"zstd-patch-from", zstd_patch_from(before, after),
         [&](std::string_view p, const ByteSink& out) {
             zstd_apply_patch_from(before, p, static_cast<std::int64_t>(after.size()), out);
         }},
        {"zstd", zstd_compress(after),
         [&](std::string_view p, const ByteSink& out) {
             zstd_decompress(p, static_cast<std::int64_t>(after.size()), out);
         }},
    };
    for (const auto& m : methods) {
        SCOPED_TRACE(m.name);
        std::string made;
        // The output may arrive in several pieces, so the sink appends.
        m.apply(m.payload, [&](std::string_view bytes) { made += bytes; });
        EXPECT_EQ(made, after);
        // Plain zstd is left out of the limit because noise does not compress: its payload stays
        // near 400 kB. A patch has only 23 inserted and up to 97 changed bytes to describe.
        if (m.name != "zstd") {
            EXPECT_LT(m.payload.size(), 20000u);
        }
        // One payload ends too early and one goes on past its end. The second still begins with a
        // complete valid payload, so a decoder that stopped there without looking further would
        // miss the extra bytes.
        for (const auto& damaged :
             {m.payload.substr(0, m.payload.size() / 2), m.payload + "trailing"}) {
            made.clear();
            EXPECT_THROW(m.apply(damaged, [&](std::string_view bytes) { made += bytes; }),
                         DeltaError);
        }
    }
}

}  // namespace
}  // namespace kelo::test

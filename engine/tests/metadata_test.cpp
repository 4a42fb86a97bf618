// Signed release metadata, with releases made by the release tool in each test's folder and
// the built engine reading them as its source: who may sign, rollback, expiry, a moved
// release, and a rotation of the root of trust.
#include <gtest/gtest.h>

#include <fstream>

#include "engine_process.hpp"
#include "release_server.hpp"

namespace kelo::test {
namespace {

class MetadataTest : public EngineTest {
  protected:
    [[nodiscard]] Outcome install_from(const fs::path& release) const {
        return run({"run", "--action", "install", "--apps", "vistro"},
                   {{"KELO_ENGINE_SOURCE", release.string()}});
    }
    [[nodiscard]] Outcome hello_from(const fs::path& release) const {
        return run({"hello"}, {{"KELO_ENGINE_SOURCE", release.string()}});
    }
    static Json result_of(const Outcome& outcome) {
        return results_by_app(outcome.records).at("vistro");
    }
    static void edit_json(const fs::path& file, const std::function<void(Json&)>& edit) {
        auto value = read_json(file);
        edit(value);
        std::ofstream(file) << value.dump(1);
    }
    void forget_trust() const {
        std::error_code ec;
        fs::remove_all(home_ / "metadata", ec);
    }
};

TEST_F(MetadataTest, CatalogueNotSignedByTheTrustedKeysIsRefused) {
    const auto release = temp_ / "release";
    make_release(release, 7);
    const auto catalogue = release / "catalog.json";
    const auto original = read_json(catalogue);
    const auto other_keys = temp_ / "other-keys";
    release_tool({"keys", other_keys.string()});

    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* code;
    };
    const std::vector<Case> cases{
        {"a changed checksum",
         [&] {
             edit_json(catalogue, [](Json& c) {
                 auto& sha = c["signed"]["apps"][0]["sha256"];
                 auto text = sha.get<std::string>();
                 text.back() = text.back() == '0' ? '1' : '0';
                 sha = text;
             });
         },
         "SIGNATURE_FAILED"},
        {"no signatures",
         [&] { edit_json(catalogue, [](Json& c) { c["signatures"] = Json::array(); }); },
         "SIGNATURE_FAILED"},
        {"signed by other keys", [&] { make_release(release, 7, {}, other_keys); },
         "SIGNATURE_FAILED"},
        {"not JSON",
         [&] {
             const auto text = original.dump();
             std::ofstream(catalogue) << text.substr(0, text.size() / 2);
         },
         "METADATA_INVALID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_release(release, 7);
        c.spoil();
        forget_trust();
        const auto outcome = install_from(release);
        EXPECT_EQ(result_of(outcome)["errorCode"], c.code) << outcome.stderrText;
        EXPECT_FALSE(fs::exists(home_ / "apps" / "Kelo Vistro"));
        // Nothing verified yet: nothing to show.
        const auto hello = hello_from(release);
        EXPECT_EQ(hello.exitCode, 1);
        EXPECT_EQ(hello.records.back()["type"], "done");
    }
}

TEST_F(MetadataTest, AnOlderCatalogueIsRefusedAndTheNewestKeptOnShowing) {
    const auto newer = temp_ / "newer";
    const auto older = temp_ / "older";
    make_release(newer, 10);
    make_release(older, 5);
    ASSERT_EQ(hello_from(newer).exitCode, 0);

    const auto outcome = install_from(older);
    EXPECT_EQ(result_of(outcome)["errorCode"], "METADATA_INVALID") << outcome.stderrText;
    const auto hello = hello_from(older);
    ASSERT_EQ(hello.exitCode, 0);
    EXPECT_EQ(hello.records.front()["mode"], "offline");
    EXPECT_EQ(read_json(home_ / "metadata" / "catalog.json")["signed"]["version"], 10);
    // The newest again: online, and it installs.
    EXPECT_EQ(hello_from(newer).records.front()["mode"], "online");
    EXPECT_EQ(result_of(install_from(newer))["status"], "installed");
}

TEST_F(MetadataTest, TheSameVersionWithOtherContentIsRefused) {
    const auto release = temp_ / "release";
    make_release(release, 7);
    ASSERT_EQ(hello_from(release).records.front()["mode"], "online");
    make_release(release, 7, {"--download-url", "https://example.org/other"});
    const auto outcome = install_from(release);
    EXPECT_EQ(result_of(outcome)["errorCode"], "METADATA_INVALID") << outcome.stderrText;
    EXPECT_EQ(hello_from(release).records.front()["mode"], "offline");
}

TEST_F(MetadataTest, OnlyADevelopmentBuildHonoursAnUnsignedCatalogue) {
    const auto unsigned_catalog =
        custom_catalog([](Json& c) { c["apps"][0]["latestVersion"] = "99.0"; });
    const auto first_version = [](const Outcome& hello) {
        return hello.records.at(0)["apps"].at(0).value("latestVersion", "");
    };
    const std::map<std::string, std::string> env{
        {"KELO_ENGINE_CATALOG", unsigned_catalog.string()}};
    const auto development = run({"hello"}, env);
    EXPECT_EQ(first_version(development), "99.0") << development.stderrText;
    // The same engine linked as shipped (the Debian package's kind): the signed release.
    wrapper_ = {"sh", "-c", "shift; exec \"$0\" \"$@\"", KELO_TEST_SHIPPED_ENGINE};
    const auto shipped = run({"hello"}, env);
    wrapper_.clear();
    ASSERT_EQ(shipped.exitCode, 0) << shipped.stderrText;
    EXPECT_NE(first_version(shipped), "99.0");
    EXPECT_EQ(shipped.records.at(0)["mode"], "online");
}

// A catalogue signed for a year is current only while its freshness document, signed for
// days and re-signed alone, says so.
TEST_F(MetadataTest, AStaleReleaseIsRefusedAndToldApartFromOffline) {
    const auto release = temp_ / "release";
    make_release(release, 7);
    ASSERT_EQ(hello_from(release).records.front()["mode"], "online");
    std::ifstream in(release / "catalog.json");
    const std::string catalogue{std::istreambuf_iterator<char>(in), {}};

    release_tool({"timestamp", build_keys().string(), "--expires", "2021-01-01", release.string()});
    const auto stale = hello_from(release);
    ASSERT_EQ(stale.exitCode, 0) << stale.stderrText;
    EXPECT_EQ(stale.records.front()["mode"], "offline");
    EXPECT_EQ(stale.records.front()["sourceError"], "METADATA_EXPIRED");
    EXPECT_EQ(result_of(install_from(release))["errorCode"], "METADATA_EXPIRED");

    // Signed again alone: current again, the catalogue untouched.
    release_tool({"timestamp", build_keys().string(), "--expires-days", "3", release.string()});
    const auto current = hello_from(release);
    EXPECT_EQ(current.records.front()["mode"], "online") << current.stderrText;
    EXPECT_FALSE(current.records.front().contains("sourceError"));
    std::ifstream again(release / "catalog.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), catalogue);

    // A freshness document that names another catalogue, or none at all.
    const auto other = temp_ / "other";
    make_release(other, 8);
    fs::copy_file(other / "timestamp.json", release / "timestamp.json",
                  fs::copy_options::overwrite_existing);
    const auto mixed = hello_from(release);
    EXPECT_EQ(mixed.records.front()["sourceError"], "METADATA_INVALID") << mixed.stderrText;
    fs::remove(release / "timestamp.json");
    EXPECT_EQ(result_of(install_from(release))["errorCode"], "METADATA_INVALID");
}

TEST_F(MetadataTest, AnExpiredCatalogueRetiresTheInstaller) {
    const auto release = temp_ / "release";
    make_release(
        release, 3,
        {"--expires", "2021-03-04T05:06:07Z", "--download-url", "https://example.org/latest"});
    const Json notice{{"reason", "expired"},
                      {"expiresOn", "2021-03-04"},
                      {"downloadUrl", "https://example.org/latest"}};
    const auto hello = hello_from(release);
    ASSERT_EQ(hello.exitCode, 0);
    EXPECT_EQ(hello.records.front()["installerRetired"], notice);

    const auto outcome = install_from(release);
    const auto result = result_of(outcome);
    EXPECT_EQ(result["status"], "failed");
    EXPECT_TRUE(result["errorCode"].is_null());
    EXPECT_EQ(outcome.records.back()["type"], "done");
    EXPECT_EQ(outcome.records.back()["installerRetired"], notice);
    EXPECT_FALSE(fs::exists(home_ / "apps" / "Kelo Vistro"));
}

TEST_F(MetadataTest, AnExpiredRootRetiresTheInstallerWhateverItsCatalogueSays) {
    const auto keys = temp_ / "keys";
    fs::copy(build_keys(), keys, fs::copy_options::recursive);
    release_tool({"rotate", keys.string(), "--expires", "2022-05-06"});
    const auto release = temp_ / "release";
    make_release(release, 20, {}, keys);
    const auto outcome = install_from(release);
    EXPECT_TRUE(result_of(outcome)["errorCode"].is_null()) << outcome.stderrText;
    EXPECT_EQ(outcome.records.back()["installerRetired"]["expiresOn"], "2022-05-06");
}

TEST_F(MetadataTest, AMovedReleaseSaysWhereTheNewInstallerIs) {
    const auto release = temp_ / "release";
    make_release(release, 3, {"--moved", "https://example.org/moved"});
    const auto outcome = install_from(release);
    EXPECT_EQ(result_of(outcome)["errorCode"], "SOURCE_UNAVAILABLE");
    EXPECT_EQ(outcome.records.back()["installerRetired"],
              (Json{{"reason", "moved"}, {"downloadUrl", "https://example.org/moved"}}));
}

TEST_F(MetadataTest, ANewRootIsTrustedOnlyWhenTheOldOneVouchesForIt) {
    // The build's keys, rotated once: root version 2 signed by the old root key and the new.
    const auto keys = temp_ / "keys";
    fs::copy(build_keys(), keys, fs::copy_options::recursive);
    release_tool({"rotate", keys.string()});
    const auto rotated = temp_ / "rotated";
    make_release(rotated, 20, {}, keys);
    const auto outcome = install_from(rotated);
    EXPECT_EQ(result_of(outcome)["status"], "installed") << outcome.stderrText;
    EXPECT_EQ(read_json(home_ / "metadata" / "roots" / "2.json")["signed"]["version"], 2);

    // From now on the old catalogue key is not enough.
    const auto old_key_only = temp_ / "old-key-only";
    const auto old_keys = temp_ / "old-keys";
    fs::create_directories(old_keys);
    fs::copy(keys / "roots", old_keys / "roots", fs::copy_options::recursive);
    fs::copy(keys / "catalog.key.1", old_keys / "catalog.key");
    make_release(old_key_only, 21, {}, old_keys);
    EXPECT_EQ(result_of(install_from(old_key_only))["errorCode"], "SIGNATURE_FAILED");

    // A root that only its own keys signed is not taken, however well signed its catalogue.
    const auto forged_keys = temp_ / "forged-keys";
    release_tool({"keys", forged_keys.string()});
    release_tool({"rotate", forged_keys.string()});
    const auto forged = temp_ / "forged";
    make_release(forged, 30, {}, forged_keys);
    forget_trust();
    EXPECT_EQ(result_of(install_from(forged))["errorCode"], "SIGNATURE_FAILED");
}

TEST_F(MetadataTest, ARootPlantedInTheDataFolderIsNotTrusted) {
    // The attacker's own chain (version 2 signed only by keys of its own) and a release of
    // theirs that no longer serves it, so only what is planted could vouch for it.
    const auto forged_keys = temp_ / "forged-keys";
    release_tool({"keys", forged_keys.string()});
    release_tool({"rotate", forged_keys.string()});
    const auto forged = temp_ / "forged";
    make_release(forged, 30, {}, forged_keys);
    const auto forged_root = forged / "roots" / "2.json";
    const auto planted_copy = temp_ / "planted-root.json";
    fs::copy_file(forged_root, planted_copy);
    fs::remove_all(forged / "roots");
    for (const auto* where : {"root.json", "roots/2.json"}) {
        SCOPED_TRACE(where);
        forget_trust();
        fs::create_directories(home_ / "metadata" / "roots");
        fs::copy_file(planted_copy, home_ / "metadata" / where);
        const auto outcome = install_from(forged);
        EXPECT_EQ(result_of(outcome)["errorCode"], "SIGNATURE_FAILED") << outcome.stderrText;
        EXPECT_FALSE(fs::exists(home_ / "apps" / "Kelo Vistro"));
    }

    // A kept root that was verified once is verified again when read: one changed since
    // (its keys swapped for the attacker's) is not taken.
    forget_trust();
    const auto keys = temp_ / "keys";
    fs::copy(build_keys(), keys, fs::copy_options::recursive);
    release_tool({"rotate", keys.string()});
    const auto rotated = temp_ / "rotated";
    make_release(rotated, 20, {}, keys);
    ASSERT_EQ(hello_from(rotated).exitCode, 0);
    const auto kept = home_ / "metadata" / "roots" / "2.json";
    auto changed = read_json(kept);
    changed["signed"] = read_json(planted_copy)["signed"];
    std::ofstream(kept) << changed.dump();
    EXPECT_EQ(result_of(install_from(forged))["errorCode"], "SIGNATURE_FAILED");
}

// Deep enough to overflow the stack of anything that recurses once per level.
std::string nested_deep(const std::string& inner) {
    constexpr int kDepth = 100000;
    return std::string(kDepth, '[') + inner + std::string(kDepth, ']');
}

TEST_F(MetadataTest, ADocumentNestedTooDeepIsRefusedAndTheKeptCatalogueShown) {
    const auto release = temp_ / "release";
    make_release(release, 7);
    ASSERT_EQ(hello_from(release).records.front()["mode"], "online");
    // The signed part itself nested deep: it is what a signature check writes out again.
    std::ofstream(release / "catalog.json")
        << R"({"signatures": [], "signed": {"type": "catalog", "apps": )" << nested_deep("1")
        << "}}";
    const auto hello = hello_from(release);
    ASSERT_EQ(hello.exitCode, 0) << hello.stderrText;
    EXPECT_EQ(hello.records.front()["mode"], "offline");
    const auto outcome = install_from(release);
    EXPECT_EQ(result_of(outcome)["errorCode"], "METADATA_INVALID") << outcome.stderrText;
    EXPECT_EQ(outcome.exitCode, 1);

    // Files of the data folder and control lines are refused the same way, never followed
    // into a crash: a damaged state file ends hello with its done record.
    std::ofstream(home_ / "state.json") << nested_deep("");
    const auto damaged = hello_from(release);
    EXPECT_EQ(damaged.exitCode, 1) << damaged.stderrText;
    ASSERT_FALSE(damaged.records.empty());
    EXPECT_EQ(damaged.records.back()["type"], "done");
    fs::remove(home_ / "state.json");
    // A new version: the same one signed again a second later is other content.
    make_release(release, 8);
    auto engine = start({"run", "--action", "install", "--apps", "vistro"}, Input::Open,
                        {{"KELO_ENGINE_SOURCE", release.string()}});
    engine.send(nested_deep("") + "\n");
    engine.close_input();
    std::optional<Json> record;
    Json last;
    while ((record = engine.next_record())) last = *record;
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(last["type"], "done");
}

}  // namespace
}  // namespace kelo::test

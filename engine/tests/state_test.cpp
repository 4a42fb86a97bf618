// The state file: the only record of what belongs to which app, so it is never seen half
// written and never replaced when it cannot be read.
#include "disk/state.hpp"

#include <atomic>
#include <fstream>
#include <thread>

#include "engine_process.hpp"

namespace kelo::test {
namespace {

class StateFile : public EngineTest {};

State state_with(std::size_t files) {
    State state;
    InstalledApp app{"6.0", "/opt/apps", "Kelo Scribo", true, {}, {"lib"}, {}, "id-1", {}};
    for (std::size_t i = 0; i < files; ++i) app.files.push_back("lib/file-" + std::to_string(i));
    state.apps["scribo"] = app;
    return state;
}

TEST_F(StateFile, ReadersNeverSeeAPartlyWrittenFile) {
    fs::create_directories(home_);
    const auto file = home_ / "state.json";
    write_state(file, state_with(1));
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing) {
            try {
                const auto state = read_state(file);
                if (state.apps.size() != 1) ++torn;
            } catch (const StateError&) {
                ++torn;
            }
        }
    });
    // Large states take many writes to the disk each: a file rewritten in place would be
    // caught half-way.
    for (std::size_t round = 0; round < 100; ++round)
        write_state(file, state_with(2000 + round % 7 * 500));
    writing = false;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(entries_below(home_), std::vector<std::string>{"state.json"});
}

TEST_F(StateFile, RoundTripsEveryField) {
    fs::create_directories(home_);
    State state = state_with(3);
    state.apps["scribo"].createdLocationDirs = {"/opt", "/opt/apps"};
    write_state(home_ / "state.json", state);
    const auto back = read_state(home_ / "state.json");
    const auto& app = back.apps.at("scribo");
    EXPECT_EQ(app.version, "6.0");
    EXPECT_EQ(app.path(), fs::path("/opt/apps/Kelo Scribo"));
    EXPECT_TRUE(app.ownsFolder);
    EXPECT_EQ(app.files, state.apps["scribo"].files);
    EXPECT_EQ(app.dirs, std::vector<std::string>{"lib"});
    EXPECT_EQ(app.createdLocationDirs, state.apps["scribo"].createdLocationDirs);
    EXPECT_EQ(app.installId, "id-1");
}

TEST_F(StateFile, AStateThatCouldDeleteOutsideTheAppIsRefused) {
    fs::create_directories(home_);
    const std::vector<std::pair<std::string, std::function<void(Json&)>>> cases{
        {"file climbing out", [](Json& a) { a["files"].push_back("../../../etc/passwd"); }},
        {"absolute file", [](Json& a) { a["files"].push_back("/etc/passwd"); }},
        {"folder with a slash", [](Json& a) { a["folder"] = "../x"; }},
        {"relative location", [](Json& a) { a["location"] = "apps"; }},
        {"location folder below the location",
         [](Json& a) { a["createdLocationDirs"] = {"/opt/apps/Kelo Scribo"}; }},
    };
    write_state(home_ / "state.json", state_with(1));
    const auto good = read_json(home_ / "state.json");
    for (const auto& [name, edit] : cases) {
        auto document = good;
        edit(document["apps"]["scribo"]);
        std::ofstream(home_ / "state.json") << document.dump();
        EXPECT_THROW(std::ignore = read_state(home_ / "state.json"), StateError) << name;
    }
}

// A state file that is damaged or of the wrong shape is kept byte for byte, and nothing
// reports the apps as not installed: "hello" and "check-updates" fail naming the file, and
// runs that would change the state fail.
TEST_F(StateFile, ADamagedStateIsKeptAndReportedNotHidden) {
    fs::create_directories(home_);
    write_state(home_ / "state.json", state_with(1));
    const auto good = read_json(home_ / "state.json");
    const auto with = [&](const std::function<void(Json&)>& edit) {
        auto document = good;
        edit(document);
        return document.dump();
    };
    const std::vector<std::pair<std::string, std::string>> cases{
        {"cut short", "{\"format\": 1, \"apps\": {\"scribo\": "},
        {"not an object", "[]"},
        {"apps a list", R"({"format":1,"apps":[]})"},
        {"apps a string", R"({"format":1,"apps":"scribo"})"},
        {"apps null", R"({"format":1,"apps":null})"},
        {"apps missing", R"({"format":1})"},
        {"format unknown", R"({"format":2,"apps":{}})"},
        {"format a string", R"({"format":"1","apps":{}})"},
        {"app not an object", with([](Json& d) { d["apps"]["scribo"] = "6.0"; })},
        {"key not an app id", with([](Json& d) { d["apps"]["../x"] = d["apps"]["scribo"]; })},
        {"files a string", with([](Json& d) { d["apps"]["scribo"]["files"] = "lib/file-0"; })},
        {"version missing", with([](Json& d) { d["apps"]["scribo"].erase("version"); })},
        {"version a number", with([](Json& d) { d["apps"]["scribo"]["version"] = 6; })},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(home_ / "state.json", std::ios::trunc) << text;
        for (const auto& verb : {"hello", "check-updates"}) {
            const auto outcome = run({verb});
            EXPECT_EQ(outcome.exitCode, 1) << verb;
            ASSERT_EQ(outcome.records.size(), 1u) << verb << ": no result that shows the apps";
            EXPECT_EQ(outcome.records[0]["type"], "done");
            EXPECT_NE(outcome.records[0].value("error", "").find((home_ / "state.json").string()),
                      std::string::npos);
            EXPECT_NE(outcome.stderrText.find((home_ / "state.json").string()), std::string::npos);
        }
        const auto install = run({"run", "--action", "install", "--apps", "vistro"});
        EXPECT_EQ(results_by_app(install.records).at("vistro")["errorCode"], "INSTALL_FAILED");
        const auto uninstall = run({"run", "--action", "uninstall", "--apps", "scribo"});
        EXPECT_EQ(results_by_app(uninstall.records).at("scribo")["errorCode"], "UNINSTALL_FAILED");
        std::ifstream in(home_ / "state.json");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        EXPECT_FALSE(fs::exists(home_ / "apps" / "Kelo Vistro"));
    }
}

}  // namespace
}  // namespace kelo::test

// disk-free and export-logs against the real file system.
#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>
#include <set>

#include "engine_process.hpp"

namespace kelo::test {
namespace {

class Verbs : public EngineTest {
  protected:
    using Unwritable = EngineTest::Unwritable;
};

TEST_F(Verbs, DiskFreeMeasuresTheNearestExistingFolder) {
    const auto measured = fs::space(temp_).available;
    // Other programs write meanwhile; the figure must be this volume's, not another's.
    const std::uintmax_t slack = 256u * 1024 * 1024;
    for (const auto& path : {temp_, temp_ / "missing", temp_ / "missing" / "deeper" / "still"}) {
        const auto outcome = run({"disk-free", "--path", path.string()});
        ASSERT_EQ(outcome.exitCode, 0) << path;
        ASSERT_EQ(outcome.records.size(), 2u);
        const auto free = outcome.records[0]["freeBytes"].get<std::uintmax_t>();
        EXPECT_LT(free > measured ? free - measured : measured - free, slack) << path;
    }
    const auto missing_option = run({"disk-free"});
    EXPECT_EQ(missing_option.exitCode, 2);
    EXPECT_EQ(missing_option.records.back()["exitCode"], 2);
}

// A location that can be written says nothing more; one that cannot says so, before Install.
TEST_F(Verbs, DiskFreeSaysWhenTheLocationCannotBeWritten) {
    for (const auto& path : {temp_, temp_ / "missing" / "deeper"}) {
        const auto outcome = run({"disk-free", "--path", path.string()});
        ASSERT_EQ(outcome.exitCode, 0) << path;
        EXPECT_FALSE(outcome.records.at(0).contains("writable")) << path;
    }
    const auto expect_not_writable = [&](const fs::path& locked) {
        for (const auto& path : {locked, locked / "missing" / "deeper"}) {
            const auto outcome = run({"disk-free", "--path", path.string()});
            ASSERT_EQ(outcome.exitCode, 0) << path;
            EXPECT_EQ(outcome.records.at(0)["type"], "disk-free-result");
            EXPECT_EQ(outcome.records.at(0).value("writable", Json()), false) << path;
            EXPECT_GT(outcome.records.at(0)["freeBytes"], 0) << "still measured";
        }
    };
    ASSERT_EQ(make_unwritable(temp_ / "no-permission", Unwritable::Permission), std::nullopt);
    expect_not_writable(temp_ / "no-permission");
    fs::permissions(temp_ / "no-permission", fs::perms(0755));
    if (const auto why = make_unwritable(temp_ / "read-only", Unwritable::ReadOnlyMount))
        GTEST_SKIP() << "the read-only file system part: " << *why;
    expect_not_writable(temp_ / "read-only");
}

std::map<std::string, std::string> zip_contents(const fs::path& file) {
    std::map<std::string, std::string> contents;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, file.c_str(), 1 << 16) == ARCHIVE_OK) {
        archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            std::string data(static_cast<std::size_t>(archive_entry_size(e)), '\0');
            archive_read_data(a, data.data(), data.size());
            contents[archive_entry_pathname(e)] = data;
        }
    }
    archive_read_free(a);
    return contents;
}

TEST_F(Verbs, ExportLogsWritesAZipOfTheLogsInsideTheDataFolder) {
    ASSERT_EQ(run({"run", "--action", "install", "--apps", "vistro"}).exitCode, 0);
    const auto first = run({"export-logs"});
    const auto second = run({"export-logs"});
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    const fs::path path = first.records.at(0)["path"].get<std::string>();
    EXPECT_EQ(first.records[0]["errorCode"], nullptr);
    EXPECT_EQ(path.parent_path(), home_ / "exports");
    EXPECT_EQ(path.extension(), ".zip");
    EXPECT_NE(second.records.at(0)["path"], first.records[0]["path"]) << "one export, one file";
    const auto contents = zip_contents(path);
    ASSERT_TRUE(contents.count("engine.log"));
    EXPECT_NE(contents.at("engine.log").find("vistro: 5.0 installed"), std::string::npos);
    ASSERT_TRUE(contents.count("state.json"));
    EXPECT_TRUE(Json::parse(contents.at("state.json"))["apps"].contains("vistro"));
}

TEST_F(Verbs, ExportsStartedTogetherEachGetAFileOfTheirOwn) {
    ASSERT_EQ(run({"hello"}).exitCode, 0);
    // Started together, they all name their bundle in the same second.
    std::vector<std::unique_ptr<EngineProcess>> engines;
    for (int i = 0; i < 6; ++i)
        engines.push_back(std::make_unique<EngineProcess>(
            std::vector<std::string>{"export-logs"}, env(), Input::Closed, temp_ / "stderr.txt"));
    std::set<std::string> paths;
    for (auto& engine : engines) {
        while (auto r = engine->next_record())
            if ((*r)["type"] == "export-logs-result") paths.insert((*r)["path"].get<std::string>());
        EXPECT_EQ(engine->wait(), 0);
    }
    EXPECT_EQ(paths.size(), 6u) << "two exports were given one name";
    EXPECT_EQ(entries_below(home_ / "exports").size(), 6u) << "a bundle was overwritten";
    for (const auto& path : paths) EXPECT_TRUE(zip_contents(path).count("engine.log")) << path;
}

TEST_F(Verbs, ExportLogsReportsAFolderThatCannotBeWritten) {
    fs::create_directories(home_);
    std::ofstream(home_ / "exports") << "a file where the folder should be";
    const auto outcome = run({"export-logs"});
    ASSERT_EQ(outcome.records.size(), 2u);
    EXPECT_EQ(outcome.records[0]["path"], nullptr);
    EXPECT_EQ(outcome.records[0]["errorCode"], "FILESYSTEM_ERROR");
    EXPECT_EQ(outcome.records[1]["type"], "done");
}

}  // namespace
}  // namespace kelo::test

// open_app through a stand-in file manager: the ctest set-up puts it in place
// of explorer.exe in the Windows folder of the test prefix, and a copy named
// explorer.exe also sits beside this test, in the host's own folder, where
// a search by name would find it first. Each run appends one JSON line to
// the file named by KELO_STANDIN_RECORD.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "host_commands.hpp"
#include "test_support.hpp"
#include "win_util.hpp"

namespace kelo {
namespace {

namespace fs = std::filesystem;

class OpenApp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(testing::test_bin_dir() / "explorer.exe"));
        dir_ = testing::scratch_dir("open-app");
        record_ = dir_ / "file-manager-runs";
        testing::set_env(L"KELO_STANDIN_RECORD", record_.wstring());
    }
    void TearDown() override {
        testing::unset_env(L"KELO_STANDIN_RECORD");
        fs::remove_all(dir_);
    }
    // The stand-in runs on its own: wait (bounded) until it has written `count` runs.
    std::vector<nlohmann::json> runs(std::size_t count) {
        std::vector<nlohmann::json> lines;
        for (int i = 0; i < 3000; ++i) {
            lines.clear();
            std::istringstream text(testing::read_file(record_));
            for (std::string line; std::getline(text, line);) {
                lines.push_back(nlohmann::json::parse(line));
            }
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }
    fs::path dir_, record_;
};

TEST_F(OpenApp, StartsTheWindowsFoldersFileManagerWithThePathAsItsOneArgument) {
    // The path always in quotes: explorer.exe splits an unquoted argument at
    // "," and "=" too, and would open something else.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"shell:AppsFolder\\Kelo.Scribo_8wekyb3d8bbwe!App",
         R"("C:\windows\explorer.exe" "shell:AppsFolder\Kelo.Scribo_8wekyb3d8bbwe!App")"},
        {"C:\\Program Files\\Kelo Scribo\\scribo.exe",
         R"("C:\windows\explorer.exe" "C:\Program Files\Kelo Scribo\scribo.exe")"},
        {"C:\\Users\\Public\\Kelo Logs\\",
         R"("C:\windows\explorer.exe" "C:\Users\Public\Kelo Logs\\")"},
        {"C:\\does\\not\\exist", R"("C:\windows\explorer.exe" "C:\does\not\exist")"},
        {"C:\\Kelo\\\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d",
         "\"C:\\windows\\explorer.exe\" "
         "\"C:\\Kelo\\\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d\""},
        {"C:\\a path\\with/in,between", R"("C:\windows\explorer.exe" "C:\a path\with/in,between")"},
        {"C:\\Kelo\\a,b", R"("C:\windows\explorer.exe" "C:\Kelo\a,b")"},
        {"C:\\Kelo\\x=y\\scribo.exe", R"("C:\windows\explorer.exe" "C:\Kelo\x=y\scribo.exe")"},
    };
    std::vector<nlohmann::json> expected;
    for (const auto& [path, command_line] : cases) {
        Status status = open_app(path);
        ASSERT_TRUE(status.ok()) << path << ": " << status.error();
        // One at a time, so the record's order is the calls' order.
        expected.push_back({{"commandLine", command_line}, {"self", "C:\\windows\\explorer.exe"}});
        ASSERT_EQ(runs(expected.size()).size(), expected.size()) << path;
    }
    EXPECT_EQ(runs(expected.size()), expected);
}

// explorer.exe would read these as its own switches ("/select,…", "/root,…").
TEST_F(OpenApp, RefusesPathsTheFileManagerWouldReadAsSwitches) {
    const std::string cause = win::error_text(ERROR_BAD_PATHNAME);
    for (std::string path : {"/select,C:\\Windows\\System32\\calc.exe", "/root,C:\\", "/e,C:\\",
                             ",C:\\Users", "/", ","}) {
        Status status = open_app(path);
        ASSERT_FALSE(status.ok()) << path;
        EXPECT_EQ(status.error(), "failed to open app at " + path + ": " + cause);
    }
    // The file manager was not started for any of them: the next run is the first one recorded.
    ASSERT_TRUE(open_app("C:\\Kelo").ok());
    EXPECT_EQ(
        runs(1),
        (std::vector<nlohmann::json>{{{"commandLine", R"("C:\windows\explorer.exe" "C:\Kelo")"},
                                      {"self", "C:\\windows\\explorer.exe"}}}));
}

}  // namespace
}  // namespace kelo

// Silent mode: started with the installer's own command line, quiet on the terminal,
// answering with its exit status.
#include <fstream>

#include "engine_process.hpp"

namespace kelo::test {
namespace {

class Silent : public EngineTest {};

TEST_F(Silent, ExitStatusTellsSuccessFailureAndBadUsage) {
    const auto apps = (temp_ / "apps").string();
    const auto bad_checksum =
        custom_catalog([](Json& c) { c["apps"][2]["sha256"] = std::string(64, '0'); });
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string on_stderr;  // expected part of standard error; empty means nothing at all
        std::map<std::string, std::string> env = {};
    };
    // In order: each case sees what the ones before it installed.
    const std::vector<Case> cases{
        {{"--silent", "install", "--apps", "vistro", "--install-dir", apps}, 0, ""},
        {{"install", "--apps", "vistro,pagino", "--install-dir", apps, "/S"}, 0, ""},
        {{"/silent", "update", "--apps", "vistro"}, 0, ""},
        {{"/Silent", "uninstall", "--apps", "vistro"}, 0, ""},
        {{"/s", "install", "--apps", "vistro"},
         1,
         "vistro: failed (VERIFY_FAILED)",
         {{"KELO_ENGINE_CATALOG", bad_checksum.string()}}},
        {{"/S"}, 2, "Usage:"},
        {{"/S", "frobnicate"}, 2, "Usage:"},
        {{"/S", "install"}, 2, "--apps is required"},
        {{"/S", "install", "--apps"}, 2, "needs a value"},
        {{"/S", "install", "--apps", "../../etc"}, 2, "is not an app id"},
        {{"/S", "install", "--apps", "vistro", "--colour", "red"}, 2, "unknown option"},
        {{"/S", "uninstall", "--apps", "vistro", "--install-dir", apps}, 2, "unknown option"},
        {{"/S", "install", "--apps", "vistro", "--apps", "pagino"}, 2, "given twice"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        fs::remove(temp_ / "stderr.txt");
        const auto outcome = run(c.args, c.env);
        EXPECT_EQ(outcome.exitCode, c.exit);
        EXPECT_TRUE(outcome.lines.empty()) << "records on the terminal: " << outcome.lines.front();
        if (c.on_stderr.empty()) {
            EXPECT_EQ(outcome.stderrText, "");
        } else {
            EXPECT_NE(outcome.stderrText.find(c.on_stderr), std::string::npos)
                << outcome.stderrText;
        }
    }
    // The work really happened, and the log kept it.
    EXPECT_TRUE(fs::exists(temp_ / "apps" / "Kelo Pagino" / "kelo-pagino"));
    EXPECT_FALSE(fs::exists(temp_ / "apps" / "Kelo Vistro"));
    std::ifstream log(home_ / "logs" / "engine.log");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(text.find("pagino: 2.3 installed in"), std::string::npos);
    EXPECT_NE(text.find("vistro: uninstalled"), std::string::npos);
}

}  // namespace
}  // namespace kelo::test

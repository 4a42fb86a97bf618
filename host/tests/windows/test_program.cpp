// KeloOffice.exe itself: the silent launcher with the fixture engine beside a
// copy of it, and its icon group (its window: test_window.cpp).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../src/lib/identity.hpp"
#include "test_support.hpp"
#include "win_util.hpp"

namespace kelo {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::run_program;

enum class Engine { Present, Missing, NotAProgram };

class SilentLauncher : public ::testing::Test {
  protected:
    // A folder with a copy of KeloOffice.exe and, as asked, an engine beside it.
    fs::path make_install(Engine engine) {
        dir_ = testing::scratch_dir("silent");
        fs::copy_file(testing::test_bin_dir() / "KeloOffice.exe", dir_ / "KeloOffice.exe");
        const fs::path engine_path = dir_ / "KeloOfficeInstaller.exe";
        if (engine == Engine::Present) {
            fs::copy_file(testing::test_bin_dir() / "KeloOfficeInstaller.exe", engine_path);
        }
        if (engine == Engine::NotAProgram) std::ofstream(engine_path) << "not a program\n";
        args_file_ = dir_ / "engine-args.json";
        testing::set_env(L"KELO_FIXTURE_ARGS_FILE", args_file_.wstring());
        testing::set_env(L"KELO_FIXTURE_EXIT", L"7");
        return dir_ / "KeloOffice.exe";
    }
    void TearDown() override {
        testing::unset_env(L"KELO_FIXTURE_ARGS_FILE");
        testing::unset_env(L"KELO_FIXTURE_EXIT");
        fs::remove_all(dir_);
    }
    fs::path dir_, args_file_;
};

TEST_F(SilentLauncher, PassesTheArgumentsStreamsAndExitCode) {
    struct Case {
        std::vector<std::string> args;
        std::wstring steps;  // what the fixture engine does besides (KELO_FIXTURE_STEPS)
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"/S", "uninstall", "--apps", "scribo"}, L"", 7, ""},
        {{"--silent", "install", "--apps", "scribo"}, L"", 7, ""},
        {{"install", "/silent", "--apps", "tabulo,vistro", "--install-dir", "C:\\dir with blank\\",
          "--source", "say \"hi\" \xc3\xa9"},
         L"",
         7,
         ""},
        {{"/s", "update", "--apps", "scribo"},
         L"out:through the host\nexit:0",
         0,
         "through the host\n"},
        {{"/Silent", "uninstall", "--apps", "pagino"}, L"exit:300", 300, ""},
    };
    const fs::path host = make_install(Engine::Present);
    for (const Case& c : cases) {
        fs::remove(args_file_);
        testing::set_env(L"KELO_FIXTURE_STEPS", c.steps);
        Outcome outcome = run_program(host, c.args);
        testing::unset_env(L"KELO_FIXTURE_STEPS");
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(testing::read_file(args_file_), nlohmann::json(c.args).dump());
    }
}

TEST_F(SilentLauncher, MissingAndUnstartableEngines) {
    {
        Outcome outcome =
            run_program(make_install(Engine::Missing), {"/S", "install", "--apps", "scribo"});
        EXPECT_EQ(outcome.status, 3);
        EXPECT_EQ(outcome.err, "installer engine not found next to the installer executable\n");
    }
    TearDown();
    {
        Outcome outcome =
            run_program(make_install(Engine::NotAProgram), {"/S", "install", "--apps", "scribo"});
        EXPECT_EQ(outcome.status, 2);
        // The system's text, with the program's path where it has a place for one.
        EXPECT_EQ(outcome.err, "failed to launch engine-cli: Bad EXE format for " +
                                   (dir_ / "KeloOfficeInstaller.exe").string() + ".\n");
    }
}

// The administrator's command line, answered by the host itself: no engine starts.
TEST_F(SilentLauncher, HelpAndBadUsageAreTheHostsOwn) {
    const fs::path host = make_install(Engine::Present);
    const Outcome help = run_program(host, {"/?"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: KeloOffice.exe --silent install --apps ID[,ID...]", 0), 0u)
        << help.out;
    const Outcome version = run_program(host, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Kelo Office Apps Installer 0.0.2\n");
    const Outcome bad = run_program(host, {"/S", "install", "--apps", "Scribo"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("KeloOffice.exe: \"Scribo\" is not an app", 0), 0u) << bad.err;
    EXPECT_FALSE(fs::exists(args_file_)) << "the engine was started";
}

// The icon group 32512 of KeloOffice.exe: the sizes it lists and the icon
// Windows makes of it at each.
TEST(ProgramIcon, LoadsAt16_32_48And256Pixels) {
    HMODULE program =
        ::LoadLibraryExW((testing::test_bin_dir() / "KeloOffice.exe").c_str(), nullptr,
                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    HRSRC group_resource = ::FindResourceW(program, MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
    ASSERT_NE(group_resource, nullptr);
    const auto* group =
        static_cast<const unsigned char*>(::LockResource(::LoadResource(program, group_resource)));
    ASSERT_NE(group, nullptr);
    // Group layout: reserved, type and count (three WORDs), then 14-byte entries
    // whose first byte is the width (0 for 256).
    const int count = group[4] | (group[5] << 8);
    std::vector<int> listed;
    for (int i = 0; i < count; ++i) {
        const int width = group[6 + 14 * i];
        listed.push_back(width == 0 ? 256 : width);
    }
    for (int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        EXPECT_NE(std::find(listed.begin(), listed.end(), size), listed.end());
        HICON icon = static_cast<HICON>(
            ::LoadImageW(program, MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAP bitmap{};
        ASSERT_TRUE(::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap));
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        ::DestroyIcon(icon);
    }
    ::FreeLibrary(program);
}

// The file and product version inventory tools read, and the manifest's
// assembly version, are the program's own version.
TEST(ProgramVersion, TheVersionResourceAndManifestCarryTheProgramsVersion) {
    const fs::path exe = testing::test_bin_dir() / "KeloOffice.exe";
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string dotted = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                               std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                               std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(dotted, identity::kVersion);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    for (const wchar_t* name : {L"\\StringFileInfo\\040904B0\\ProductVersion",
                                L"\\StringFileInfo\\040904B0\\FileVersion"}) {
        wchar_t* text = nullptr;
        ASSERT_TRUE(::VerQueryValueW(info.data(), name, reinterpret_cast<void**>(&text), &length))
            << win::to_utf8(name);
        EXPECT_EQ(win::to_utf8(text), identity::kVersion);
    }

    HMODULE program = ::LoadLibraryExW(exe.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    HRSRC manifest = ::FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const std::string text(
        static_cast<const char*>(::LockResource(::LoadResource(program, manifest))),
        ::SizeofResource(program, manifest));
    EXPECT_NE(text.find("name=\"Kelo.Office.Installer\" version=\"" +
                        std::string(identity::kVersion) + ".0\""),
              std::string::npos)
        << text;
    ::FreeLibrary(program);
}

}  // namespace
}  // namespace kelo

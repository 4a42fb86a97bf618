// KeloOffice.exe itself under Wine on Xvfb (a 1600 x 1000 screen): its main
// window with the runtime double as WebView2Loader.dll (its icons are checked
// in process by test_webview2.cpp: Wine keeps a class's icons to the process), the missing-runtime
// path with the real loader, and what it loads from its own folder.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.hpp"
#include "win_util.hpp"

namespace kelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr wchar_t kTitle[] = L"Kelo Office Apps Installer";

enum class Loader { Double, Real, Missing };

// A copy of KeloOffice.exe, the engine and a WebView2Loader.dll in a folder of its own.
fs::path make_install(const fs::path& dir, Loader loader) {
    const fs::path bin = testing::test_bin_dir();
    fs::copy_file(bin / "KeloOffice.exe", dir / "KeloOffice.exe");
    fs::copy_file(bin / "KeloOfficeInstaller.exe", dir / "KeloOfficeInstaller.exe");
    if (loader == Loader::Missing) return dir / "KeloOffice.exe";
    fs::copy_file(loader == Loader::Real ? bin / "WebView2Loader.dll"
                                         : bin.parent_path() / "double" / "WebView2Loader.dll",
                  dir / "WebView2Loader.dll");
    return dir / "KeloOffice.exe";
}

// A started program: its process in a job of its own (with whatever it
// starts, such as its early engine), and its stderr in a file.
struct Started {
    Started() = default;
    Started(Started&&) = default;
    // Nothing of the program is left running, so that its folder can go: a
    // process still running from it holds its files (a sharing violation).
    ~Started() {
        if (!job) return;
        ::TerminateJobObject(job.get(), 99);
        wait_all_gone();
    }
    win::UniqueHandle job, process;
    DWORD id = 0;
    fs::path err_file;

    int wait(DWORD ms = 30000) const {
        if (::WaitForSingleObject(process.get(), ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(process.get(), &code);
        return static_cast<int>(code);
    }
    // Waits until the program and every process it started have ended.
    void wait_all_gone() const {
        for (;;) {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
            if (!::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &info,
                                             sizeof info, nullptr) ||
                info.ActiveProcesses == 0) {
                return;
            }
            ::Sleep(20);
        }
    }
    std::string err() const { return testing::read_file(err_file); }
};

Started start(const fs::path& program, const std::wstring& argument = {},
              const fs::path& cwd = {}) {
    Started started;
    started.err_file = program.parent_path() / "stderr.txt";
    started.job = win::UniqueHandle(::CreateJobObjectW(nullptr, nullptr));
    if (!started.job) return started;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE err = ::CreateFileW(started.err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW info{};
    info.cb = sizeof info;
    info.dwFlags = STARTF_USESTDHANDLES;
    info.hStdError = err;
    info.hStdOutput = err;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program.wstring() + L"\"";
    if (!argument.empty()) command += L" " + argument;
    // Suspended until it is in the job, so that all it starts is in there too.
    // Detached from the test's console, as Explorer starts it: Wine would
    // otherwise hand the GUI program the console, and its engines with it.
    if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                         CREATE_SUSPENDED | DETACHED_PROCESS, nullptr,
                         (cwd.empty() ? program.parent_path() : cwd).c_str(), &info, &process)) {
        started.process = win::UniqueHandle(process.hProcess);
        started.id = process.dwProcessId;
        if (!::AssignProcessToJobObject(started.job.get(), process.hProcess)) {
            ::TerminateProcess(process.hProcess, 99);
            started.process.reset();
        } else {
            ::ResumeThread(process.hThread);
        }
        ::CloseHandle(process.hThread);
    }
    ::CloseHandle(err);
    return started;
}

// The text of a file another process writes whole, once it is there
// (bounded, so that a broken program fails the test instead of hanging it).
std::string wait_for_file(const fs::path& path) {
    for (int i = 0; i < 1200; ++i) {
        std::string text = testing::read_file(path);
        if (!text.empty()) return text;
        ::Sleep(50);
    }
    return {};
}

using testing::class_of;
using testing::dialog_text;
using testing::find_window;
using testing::text_of;

class ProgramWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set by make test-windows (xvfb-run -s "-screen 0 1600x1000x24").
        ASSERT_EQ(::GetSystemMetrics(SM_CXSCREEN), 1600) << "run under a 1600 x 1000 screen";
        ASSERT_EQ(::GetSystemMetrics(SM_CYSCREEN), 1000) << "run under a 1600 x 1000 screen";
        dir_ =
            testing::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        for (const wchar_t* name :
             {L"KELO_WEBVIEW2_DOUBLE_JOURNAL", L"KELO_PLANTED_MARKER", L"KELO_FIXTURE_ARGS_FILE",
              L"KELO_FIXTURE_CONSOLE_FILE", L"KELO_WEBVIEW2_DOUBLE_RUNTIME_VERSION",
              L"KELO_WEBVIEW2_DOUBLE_FAIL", L"KELO_WEBVIEW2_DOUBLE_LOAD"}) {
            testing::unset_env(name);
        }
        // Every program a test started has ended with it (Started), so
        // nothing holds a file here any more.
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(ProgramWindow, OpensCentredAtItsSizeAndClosesWithZero) {
    const fs::path journal_file = dir_ / "double-journal.json";
    testing::set_env(L"KELO_WEBVIEW2_DOUBLE_JOURNAL", journal_file.wstring());
    const fs::path engine_args = dir_ / "engine-args.json";
    testing::set_env(L"KELO_FIXTURE_ARGS_FILE", engine_args.wstring());
    const fs::path engine_console = dir_ / "engine-console.txt";
    testing::set_env(L"KELO_FIXTURE_CONSOLE_FILE", engine_console.wstring());
    Started program = start(make_install(dir_, Loader::Double));
    ASSERT_TRUE(program.process);
    HWND window = find_window(program.id, L"KeloOfficeInstallerWindow");
    ASSERT_NE(window, nullptr) << program.err();

    EXPECT_EQ(text_of(window), kTitle);
    // 1000 x 680 logical pixels at the window's DPI.
    const int dpi = static_cast<int>(::GetDpiForWindow(window));
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, ::MulDiv(1000, dpi, 96));
    EXPECT_EQ(client.bottom, ::MulDiv(680, dpi, 96));
    // Closable and minimizable; neither resizable nor maximizable.
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    // Centred on the work area of its monitor (the whole 1600 x 1000 screen here).
    RECT outer{};
    ::GetWindowRect(window, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    EXPECT_NEAR(outer.left - monitor.rcWork.left, monitor.rcWork.right - outer.right, 1);
    EXPECT_NEAR(outer.top - monitor.rcWork.top, monitor.rcWork.bottom - outer.bottom, 1);
    // What the double saw of the real program, written once the start-up
    // hook has moved the focus into the web view: the hook ran, with the
    // window in front.
    const json seen = json::parse(wait_for_file(journal_file));
    EXPECT_EQ(seen["focused"], true);
    // Checked by the double when the hook moved the focus: a test running
    // beside this one may raise a box of its own later.
    EXPECT_EQ(seen["foregroundAtFocus"], true);
    // The entry document served with its policy, a release build's settings.
    EXPECT_EQ(seen["entryStatus"], 200);
    EXPECT_EQ(seen["entryContentType"], "text/html; charset=utf-8");
    EXPECT_EQ(seen["entryCsp"],
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "base-uri 'none'; form-action 'none'");
    EXPECT_EQ(seen["settings"]["contextMenus"], false);
    EXPECT_EQ(seen["settings"]["devTools"], false);
    EXPECT_EQ(seen["settings"]["acceleratorKeys"], false);
    EXPECT_EQ(seen["scripts"], 1);
    EXPECT_EQ(seen["navigated"], "kelo://app/index.html");
    EXPECT_EQ(seen["browserFolderGiven"], false);
    EXPECT_EQ(seen["wrongThreadCalls"], 0);
    EXPECT_EQ(seen["nestedLoops"], 0);
    // With the runtime there, the program asked the engine for the catalogue
    // itself, while the page (which this double never runs) was loading.
    const std::string args = wait_for_file(engine_args);
    EXPECT_EQ(args, R"(["hello"])");
    // The engine the bridge runs has no console window (CREATE_NO_WINDOW
    // reaches CreateProcessW), and the window itself is attached to none.
    EXPECT_EQ(wait_for_file(engine_console), "none");
    EXPECT_EQ(seen["hasConsole"], false);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(program.err(), "");
}

// No runtime: the real loader finds none; no loader beside the program: it
// cannot even try; then the double as a runtime that is missing, just older
// than the oldest the host works with, or one whose environment fails for
// each cause the runtime documents, or whose web view cannot be made. Every
// time the user gets a message box that names the cause, stderr one line,
// and the status is 1; the main window never shows, and unless the runtime
// was there the engine never runs.
TEST_F(ProgramWindow, StartUpFailuresShowABoxThenFail) {
    const std::string failure = "error while running Kelo Office Apps Installer: ";
    const std::string no_runtime =
        failure + "the Microsoft Edge WebView2 Runtime is not installed or cannot start: ";
    const std::wstring runtime_box =
        L"needs the Microsoft Edge WebView2 Runtime, which is not "
        L"installed on this computer or cannot start";
    struct Case {
        Loader loader;
        std::vector<std::pair<std::wstring, std::wstring>> environment;
        std::wstring box_text;
        std::string err_start;
        bool engine_runs;
    };
    const std::vector<Case> cases = {
        {Loader::Real, {}, runtime_box, no_runtime, false},
        {Loader::Missing,
         {},
         L"(WebView2Loader.dll) is missing or damaged",
         failure + "the WebView2 loader cannot be loaded: ",
         false},
        {Loader::Double,
         {{L"KELO_WEBVIEW2_DOUBLE_RUNTIME_VERSION", L"none"}},
         runtime_box,
         no_runtime,
         false},
        {Loader::Double,
         {{L"KELO_WEBVIEW2_DOUBLE_RUNTIME_VERSION", L"110.0.1587.39"}},
         L"needs a newer Microsoft Edge WebView2 Runtime: this computer has version "
         L"110.0.1587.39, and 110.0.1587.40 or newer is needed",
         failure + "the Microsoft Edge WebView2 Runtime is too old: 110.0.1587.39 "
                   "(110.0.1587.40 or newer is needed)\n",
         false},
        {Loader::Double,
         {{L"KELO_WEBVIEW2_DOUBLE_FAIL", L"access-denied"}},
         L"cannot start: it cannot write its data folder (",
         failure + "its data folder cannot be written: ",
         false},
        {Loader::Double,
         {{L"KELO_WEBVIEW2_DOUBLE_FAIL", L"in-use"}},
         L"cannot start: another window of the installer, started differently, is using its "
         L"data folder",
         failure + "its data folder is in use by another instance: ",
         false},
        {Loader::Double,
         {{L"KELO_WEBVIEW2_DOUBLE_FAIL", L"disk-full"}},
         L") is full. Free some space",
         failure + "the disk is full: ",
         false},
        {Loader::Double,
         {{L"KELO_WEBVIEW2_DOUBLE_FAIL", L"environment"}},
         L"cannot start:",
         failure + "the web view's environment could not be made: ",
         false},
        {Loader::Double,
         {{L"KELO_WEBVIEW2_DOUBLE_FAIL", L"controller"}},
         L"cannot start:",
         failure + "the web view could not be made: ",
         true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const fs::path dir = dir_ / std::to_string(i);
        fs::create_directories(dir);
        for (const auto& [name, value] : c.environment) testing::set_env(name, value);
        testing::set_env(L"KELO_FIXTURE_ARGS_FILE", (dir / "engine-args.json").wstring());
        Started program = start(make_install(dir, c.loader));
        for (const auto& [name, value] : c.environment) testing::unset_env(name);
        ASSERT_TRUE(program.process);
        HWND box = find_window(program.id, L"#32770");
        ASSERT_NE(box, nullptr) << program.err();
        EXPECT_EQ(text_of(box), kTitle);
        const std::wstring text = dialog_text(box);
        EXPECT_NE(text.find(c.box_text), std::wstring::npos) << win::to_utf8(text);
        if (c.box_text == runtime_box) {
            EXPECT_NE(text.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"),
                      std::wstring::npos);
        }
        EXPECT_EQ(find_window(program.id, L"KeloOfficeInstallerWindow", 0), nullptr);
        EXPECT_EQ(program.wait(500), -1);  // it waits for the user
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(program.wait(), 1);
        const std::string err = program.err();
        EXPECT_EQ(err.rfind(c.err_start, 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n');
        EXPECT_EQ(err.find('\n'), err.size() - 1);  // one line
        program.wait_all_gone();
        EXPECT_EQ(fs::exists(dir / "engine-args.json"), c.engine_runs);
    }
    testing::unset_env(L"KELO_FIXTURE_ARGS_FILE");
}

// The program restricts the DLL search before anything else: a DLL loaded
// by its plain name from inside it (as the runtime loads version.dll and
// others) comes from the system folder only, never from beside the program.
// The double loads planted_dll.dll by name; a copy sits beside
// KeloOffice.exe. The control program, loading the same name from there with
// the default search, shows that the planting itself works under this Wine.
TEST_F(ProgramWindow, LoadsNoDllPlantedBesideItByName) {
    const fs::path journal_file = dir_ / "double-journal.json";
    testing::set_env(L"KELO_WEBVIEW2_DOUBLE_JOURNAL", journal_file.wstring());
    testing::set_env(L"KELO_WEBVIEW2_DOUBLE_LOAD", L"planted_dll.dll");
    const fs::path marker = dir_ / "planted-dll-loaded";
    testing::set_env(L"KELO_PLANTED_MARKER", marker.wstring());
    const fs::path bin = testing::test_bin_dir();
    const fs::path program_path = make_install(dir_, Loader::Double);
    fs::copy_file(bin / "planted_dll.dll", dir_ / "planted_dll.dll");
    fs::copy_file(bin / "dll_search_probe.exe", dir_ / "dll_search_probe.exe");

    Started program = start(program_path);
    ASSERT_TRUE(program.process);
    const json seen = json::parse(wait_for_file(journal_file));
    EXPECT_EQ(seen["plantedLoaded"], false);
    EXPECT_FALSE(fs::exists(marker)) << "KeloOffice.exe loaded the DLL planted beside it";
    HWND window = find_window(program.id, L"KeloOfficeInstallerWindow");
    ASSERT_NE(window, nullptr);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(), 0);

    Started control = start(dir_ / "dll_search_probe.exe", L"planted_dll.dll");
    EXPECT_EQ(control.wait(), 0);
    EXPECT_TRUE(fs::exists(marker))
        << "the planted DLL is not loadable here: the test shows nothing";
}

// WebView2Loader.dll comes from the program's own folder or not at all: one
// planted in the working directory (a Downloads folder, say) is never
// loaded, even when the program's own copy is missing. The control program
// loads it by name from there, so the planting itself works under this Wine.
// (Planting system DLL names cannot be shown under Wine: it has no KnownDLLs
// and its own built-in DLLs pick a planted version.dll or uxtheme.dll from
// the program's folder, see docs/windows.md.)
TEST_F(ProgramWindow, LoadsNoWebView2LoaderPlantedInTheWorkingDirectory) {
    const fs::path app = dir_ / "app", downloads = dir_ / "downloads";
    fs::create_directories(app);
    fs::create_directories(downloads);
    const fs::path program_path = make_install(app, Loader::Missing);
    const fs::path bin = testing::test_bin_dir();
    fs::copy_file(bin / "planted_dll.dll", downloads / "WebView2Loader.dll");
    fs::copy_file(bin / "dll_search_probe.exe", dir_ / "dll_search_probe.exe");
    const fs::path marker = dir_ / "planted-dll-loaded";
    testing::set_env(L"KELO_PLANTED_MARKER", marker.wstring());

    Started program = start(program_path, {}, downloads);
    ASSERT_TRUE(program.process);
    HWND box = find_window(program.id, L"#32770");
    ASSERT_NE(box, nullptr) << program.err();
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.wait(), 1);
    EXPECT_FALSE(fs::exists(marker)) << "KeloOffice.exe loaded a planted WebView2Loader.dll";
    EXPECT_NE(program.err().find((app / "WebView2Loader.dll").string()), std::string::npos)
        << program.err();

    Started control = start(dir_ / "dll_search_probe.exe", L"WebView2Loader.dll", downloads);
    EXPECT_EQ(control.wait(), 0);
    EXPECT_TRUE(fs::exists(marker))
        << "the planted DLL is not loadable here: the test shows nothing";
}

// Every DLL the program imports is a KnownDLL, which Windows loads from the
// system folder only: nothing it needs before its first line runs can come
// from its own folder. (GNU ld has no dependent-load flag to set instead.)
TEST(ProgramImports, AreAllKnownDlls) {
    const std::vector<std::string> known = {"kernel32.dll", "msvcrt.dll",   "ole32.dll",
                                            "shell32.dll",  "shlwapi.dll",  "user32.dll",
                                            "gdi32.dll",    "advapi32.dll", "oleaut32.dll"};
    for (const char* file : {"KeloOffice.exe", "WebView2Loader.dll"}) {
        SCOPED_TRACE(file);
        HMODULE image = ::LoadLibraryExW((testing::test_bin_dir() / file).c_str(), nullptr,
                                         LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(image, nullptr);
        const auto* base =
            reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR{3});
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& directory =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        std::vector<std::string> imported;
        for (const auto* entry =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
             entry->Name != 0; ++entry) {
            std::string name = reinterpret_cast<const char*>(base + entry->Name);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            imported.push_back(name);
        }
        ::FreeLibrary(image);
        EXPECT_FALSE(imported.empty());
        for (const std::string& name : imported) {
            EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name;
        }
    }
}

}  // namespace
}  // namespace kelo

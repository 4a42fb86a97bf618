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

// A started program: its process, and its stderr in a file.
struct Started {
    Started() = default;
    Started(Started&&) = default;
    // A test that failed half-way leaves nothing running.
    ~Started() {
        if (process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process.get(), 99);
        }
    }
    win::UniqueHandle process;
    DWORD id = 0;
    fs::path err_file;

    int wait(DWORD ms = 30000) const {
        if (::WaitForSingleObject(process.get(), ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(process.get(), &code);
        return static_cast<int>(code);
    }
    std::string err() const { return testing::read_file(err_file); }
};

Started start(const fs::path& program, const std::wstring& argument = {},
              const fs::path& cwd = {}) {
    Started started;
    started.err_file = program.parent_path() / "stderr.txt";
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
    if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         (cwd.empty() ? program.parent_path() : cwd).c_str(), &info, &process)) {
        ::CloseHandle(process.hThread);
        started.process = win::UniqueHandle(process.hProcess);
        started.id = process.dwProcessId;
    }
    ::CloseHandle(err);
    return started;
}

std::wstring text_of(HWND window) {
    wchar_t buffer[1024] = {};
    ::GetWindowTextW(window, buffer, 1024);
    return buffer;
}

std::wstring class_of(HWND window) {
    wchar_t buffer[256] = {};
    ::GetClassNameW(window, buffer, 256);
    return buffer;
}

// The first visible top-level window of `process` with this class, waited for (bounded).
HWND find_window(DWORD process, const std::wstring& class_name, DWORD timeout_ms = 30000) {
    struct Search {
        DWORD process;
        const std::wstring& class_name;
        HWND found;
    } search{process, class_name, nullptr};
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    while (search.found == nullptr && ::GetTickCount64() < end) {
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner == s->process && ::IsWindowVisible(window) &&
                    class_of(window) == s->class_name) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) ::Sleep(50);
    }
    return search.found;
}

// Every text of a dialog's static controls, joined.
std::wstring dialog_text(HWND dialog) {
    std::wstring text;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            if (class_of(child) == L"Static")
                *reinterpret_cast<std::wstring*>(data) += text_of(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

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
        testing::unset_env(L"KELO_WEBVIEW2_DOUBLE_JOURNAL");
        testing::unset_env(L"KELO_PLANTED_MARKER");
        testing::unset_env(L"KELO_FIXTURE_ARGS_FILE");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

TEST_F(ProgramWindow, OpensCentredAtItsSizeAndClosesWithZero) {
    const fs::path journal_file = dir_ / "double-journal.json";
    testing::set_env(L"KELO_WEBVIEW2_DOUBLE_JOURNAL", journal_file.wstring());
    const fs::path engine_args = dir_ / "engine-args.json";
    testing::set_env(L"KELO_FIXTURE_ARGS_FILE", engine_args.wstring());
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
    // The start-up hook brought it to the front.
    EXPECT_EQ(::GetForegroundWindow(), window);

    // What the double saw of the real program: the entry document served with
    // its policy, a release build's settings.
    json seen;
    for (int i = 0; i < 200 && seen.is_null(); ++i) {
        const std::string text = testing::read_file(journal_file);
        if (!text.empty())
            seen = json::parse(text);
        else
            ::Sleep(50);
    }
    EXPECT_EQ(seen["entryStatus"], 200);
    EXPECT_EQ(seen["entryContentType"], "text/html; charset=utf-8");
    EXPECT_EQ(seen["entryCsp"],
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(seen["settings"]["contextMenus"], false);
    EXPECT_EQ(seen["settings"]["devTools"], false);
    EXPECT_EQ(seen["settings"]["acceleratorKeys"], false);
    EXPECT_EQ(seen["scripts"], 1);
    EXPECT_EQ(seen["navigated"], "kelo://app/index.html");
    EXPECT_EQ(seen["browserFolderGiven"], false);
    // With the runtime there, the program asked the engine for the catalogue
    // itself, while the page (which this double never runs) was loading.
    std::string args;
    for (int i = 0; i < 200 && args.empty(); ++i) {
        args = testing::read_file(engine_args);
        if (args.empty()) ::Sleep(50);
    }
    EXPECT_EQ(args, R"(["hello"])");

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(program.err(), "");
}

// No runtime: the real loader fails to create the environment; no loader
// beside the program: it cannot even try. Either way the user gets a message
// box that says what is missing, stderr the cause, and the status is 1;
// the main window never shows and the engine never runs.
TEST_F(ProgramWindow, WithoutTheRuntimeOrItsLoaderSaysSoAndFails) {
    struct Case {
        Loader loader;
        std::wstring box_text;
        std::string err_start;
    };
    const std::vector<Case> cases = {
        {Loader::Real, L"needs the Microsoft Edge WebView2 Runtime",
         "error while running Kelo Office Apps Installer: the Microsoft Edge WebView2 Runtime is "
         "not installed or cannot start: "},
        {Loader::Missing, L"(WebView2Loader.dll) is missing or damaged",
         "error while running Kelo Office Apps Installer: the WebView2 loader cannot be loaded: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win::to_utf8(c.box_text));
        const fs::path dir = dir_ / (c.loader == Loader::Real ? "real" : "missing");
        fs::create_directories(dir);
        testing::set_env(L"KELO_FIXTURE_ARGS_FILE", (dir / "engine-args.json").wstring());
        Started program = start(make_install(dir, c.loader));
        ASSERT_TRUE(program.process);
        HWND box = find_window(program.id, L"#32770");
        ASSERT_NE(box, nullptr) << program.err();
        EXPECT_EQ(text_of(box), kTitle);
        const std::wstring text = dialog_text(box);
        EXPECT_NE(text.find(c.box_text), std::wstring::npos) << win::to_utf8(text);
        if (c.loader == Loader::Real) {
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
        EXPECT_FALSE(fs::exists(dir / "engine-args.json"));
    }
    testing::unset_env(L"KELO_FIXTURE_ARGS_FILE");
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

// "Launch -> app names painted on the welcome screen": the host with the real
// page against a bare WebKitGTK window painting a static block at the place of
// the first app icon, with a stand-in engine whose "hello" answers after 0 ms,
// 300 ms and 600 ms. Needs a display (make bench runs it under xvfb-run).
//
//   first_paint_bench BENCH_BIN [OTHER_HOST]
//
// OTHER_HOST, when given, is measured in the same rounds (another build of
// KeloOfficePaint with a fixture engine beside it: before and after a change).
//
// The moment is read from outside, so that measuring changes nothing in the
// programs measured: the screen pixel where the first icon is drawn is read
// with XGetImage every few milliseconds from the spawn on. Which pixel: a
// calibration shows the welcome screen once without a catalogue (the engine
// does not answer) and once with it, and takes the first pixel of the icon's
// colour that only the catalogue brings (the brand mark shares the colour).
// Runs are interleaved (bare, 0, 300, 600 ms, order rotated each round), each
// program killed with its process group after its paint; medians.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWindowWidth = 1000, kWindowHeight = 680;
constexpr unsigned long kIconColour = 0x226DB4;  // the first app's (Scribo's) icon lines
constexpr auto kPollInterval = std::chrono::milliseconds(2);
constexpr int kWarmupRounds = 2, kRounds = 9;

// A catalogue of the four apps, then the operation's end.
const std::string kHelloSteps =
    R"(out:{"v":1,"type":"hello","engineVersion":"bench","protocolVersion":1,"platform":"windows",)"
    R"("mode":"online","capabilities":[],"defaultInstallDir":"C:\\Program Files\\Kelo Office",)"
    R"("apps":[)"
    R"({"id":"scribo","displayName":"Kelo Scribo","descriptionCode":"app.scribo.desc","iconName":"scribo","installedVersion":null,"latestVersion":"1.0.0","updateAvailable":false,"sizeBytes":1000000,"source":null,"installedPath":null},)"
    R"({"id":"tabulo","displayName":"Kelo Tabulo","descriptionCode":"app.tabulo.desc","iconName":"tabulo","installedVersion":null,"latestVersion":"1.0.0","updateAvailable":false,"sizeBytes":1000000,"source":null,"installedPath":null},)"
    R"({"id":"vistro","displayName":"Kelo Vistro","descriptionCode":"app.vistro.desc","iconName":"vistro","installedVersion":null,"latestVersion":"1.0.0","updateAvailable":false,"sizeBytes":1000000,"source":null,"installedPath":null},)"
    R"({"id":"pagino","displayName":"Kelo Pagino","descriptionCode":"app.pagino.desc","iconName":"pagino","installedVersion":null,"latestVersion":"1.0.0","updateAvailable":false,"sizeBytes":1000000,"source":null,"installedPath":null}]})"
    "\n"
    R"(out:{"v":1,"type":"done","exitCode":0,"results":[]})";

std::string hello_after(int ms) { return "sleep:" + std::to_string(ms) + "\n" + kHelloSteps; }

struct Point {
    int x = 0, y = 0;
};

class ScreenProbe {
  public:
    ScreenProbe() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            std::fprintf(stderr, "first_paint_bench: cannot open the display\n");
            std::exit(2);
        }
        root_ = DefaultRootWindow(display_);
        const int screen = DefaultScreen(display_);
        // GTK centres the fixed-size window; nothing on Xvfb decorates it.
        origin_ = {(DisplayWidth(display_, screen) - kWindowWidth) / 2,
                   (DisplayHeight(display_, screen) - kWindowHeight) / 2};
    }
    ~ScreenProbe() { XCloseDisplay(display_); }
    ScreenProbe(const ScreenProbe&) = delete;
    ScreenProbe& operator=(const ScreenProbe&) = delete;

    // The window's area as RGB values, row by row.
    [[nodiscard]] std::vector<unsigned long> window_pixels() {
        XImage* image = XGetImage(display_, root_, origin_.x, origin_.y, kWindowWidth,
                                  kWindowHeight, AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels(static_cast<std::size_t>(kWindowWidth) * kWindowHeight);
        for (int y = 0; y < kWindowHeight; ++y) {
            for (int x = 0; x < kWindowWidth; ++x) {
                pixels[static_cast<std::size_t>(y) * kWindowWidth + x] =
                    XGetPixel(image, x, y) & 0xFFFFFF;
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // One pixel, in window coordinates.
    [[nodiscard]] unsigned long pixel(Point at) {
        XImage* image = XGetImage(display_, root_, origin_.x + at.x, origin_.y + at.y, 1, 1,
                                  AllPlanes, ZPixmap);
        const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return value;
    }

  private:
    Display* display_;
    Window root_;
    Point origin_;
};

class Program {
  public:
    Program(const std::vector<std::string>& argv, const std::string& fixture_steps) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);  // the program, its web processes and its engine: one group
            if (fixture_steps.empty()) {
                ::unsetenv("KELO_FIXTURE_STEPS");
            } else {
                ::setenv("KELO_FIXTURE_STEPS", fixture_steps.c_str(), 1);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
    }
    // Returns once every process of the group is gone and the machine has had
    // a moment, so that one program's teardown never overlaps the next start.
    ~Program() {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        while (::kill(-pid_, 0) == 0 && Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

  private:
    pid_t pid_ = -1;
};

// Launch to the moment `at` shows `colour`; nullopt after 30 s.
std::optional<double> time_to_paint(ScreenProbe& screen, const std::vector<std::string>& argv,
                                    const std::string& steps, Point at) {
    // The previous window must be gone first.
    const auto clear_by = Clock::now() + std::chrono::seconds(10);
    while (screen.pixel(at) == kIconColour && Clock::now() < clear_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto start = Clock::now();
    Program program(argv, steps);
    const auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (screen.pixel(at) == kIconColour) {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
}

std::size_t icon_coloured(const std::vector<unsigned long>& pixels) {
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), kIconColour));
}

// The window once more than `at_least` pixels have the icon's colour and that
// count has held for a second (the placeholders pulse, so the count is the
// measure of a settled screen, not the whole picture); empty after a minute.
std::vector<unsigned long> settled_screen(ScreenProbe& screen, const std::vector<std::string>& argv,
                                          const std::string& steps, std::size_t at_least) {
    Program program(argv, steps);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::size_t last = 0;
    int steady = 0;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::vector<unsigned long> pixels = screen.window_pixels();
        const std::size_t count = icon_coloured(pixels);
        steady = count > at_least && count == last ? steady + 1 : 0;
        last = count;
        if (steady >= 4) return pixels;
    }
    return {};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_paint_bench BENCH_BIN [OTHER_HOST]\n");
        return 2;
    }
    const fs::path bin = argv[1];
    const std::vector<std::string> host = {(bin / "paint" / "KeloOfficePaint").string()};
    // Fresh web data for every program: no stored language or cache decides anything.
    const fs::path data = fs::temp_directory_path() / ("kelo-paint-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", (data / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
    ScreenProbe screen;

    // Calibration: the pixel of the first icon that only the catalogue brings.
    const std::vector<unsigned long> without = settled_screen(screen, host, "sleep:60000", 0);
    const std::vector<unsigned long> with =
        without.empty() ? without
                        : settled_screen(screen, host, hello_after(0), icon_coloured(without));
    std::optional<Point> probe;
    for (int y = 0; y < kWindowHeight && !with.empty() && !probe; ++y) {
        for (int x = 0; x < kWindowWidth && !probe; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kWindowWidth + x;
            if (with[i] == kIconColour && without[i] != kIconColour) probe = Point{x, y};
        }
    }
    if (!probe) {
        std::fprintf(stderr, "first_paint_bench: no app icon found on the welcome screen\n");
        fs::remove_all(data);
        return 1;
    }
    // The bare window's block: an icon-sized square of the icon's colour there.
    char block[96];
    std::snprintf(block, sizeof block, "--block=%d,%d,44,44,%06lx", probe->x - 22, probe->y - 22,
                  kIconColour);
    const std::vector<std::string> bare = {(bin / "bare_window").string(), block};

    // The goal: the icon within 1.15 x the later of the bare window's paint and the engine's
    // answer (its delay after it starts, which is after the launch), so a late engine is
    // measured by what the host adds after its answer.
    struct Series {
        const char* name;
        std::vector<std::string> argv;
        std::string steps;
        int answer_ms;
        std::vector<double> ms;
    };
    std::vector<Series> series = {{"bare", bare, "", 0, {}},
                                  {"host, hello after 0 ms", host, hello_after(0), 0, {}},
                                  {"host, hello after 300 ms", host, hello_after(300), 300, {}},
                                  {"host, hello after 600 ms", host, hello_after(600), 600, {}}};
    if (argc > 2) {
        series.push_back({"other host, hello after 0 ms", {argv[2]}, hello_after(0), 0, {}});
        series.push_back({"other host, hello after 300 ms", {argv[2]}, hello_after(300), 300, {}});
        series.push_back({"other host, hello after 600 ms", {argv[2]}, hello_after(600), 600, {}});
    }
    for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
        for (std::size_t k = 0; k < series.size(); ++k) {
            Series& s = series[(k + static_cast<std::size_t>(round)) % series.size()];
            std::optional<double> ms = time_to_paint(screen, s.argv, s.steps, *probe);
            if (!ms) {
                std::fprintf(stderr, "first_paint_bench: %s never painted the icon\n", s.name);
                fs::remove_all(data);
                return 1;
            }
            if (round >= kWarmupRounds) s.ms.push_back(*ms);
        }
    }
    fs::remove_all(data);

    const double base = median(series[0].ms);
    std::printf("\nFirst paint: launch -> app names painted on the welcome screen\n");
    std::printf(
        "(median of %d after %d warm-ups, interleaved; pixel (%d,%d) of the window polled "
        "every %lld ms;\n the reference is the later of the bare window's paint and the "
        "engine's answer;\n the last column: median of each round's ratio to that round's "
        "reference, steadier when the machine's load drifts)\n",
        kRounds, kWarmupRounds, probe->x, probe->y, static_cast<long long>(kPollInterval.count()));
    std::printf("  %-34s %12s %12s %-6s %7s %9s   %s\n", "", "host", "reference", "unit", "ratio",
                "per round", "goal");
    for (std::size_t k = 1; k < series.size(); ++k) {
        const double ms = median(series[k].ms);
        const double answer = series[k].answer_ms;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < series[k].ms.size(); ++i) {
            ratios.push_back(series[k].ms[i] / std::max(series[0].ms[i], answer));
        }
        const double reference = std::max(base, answer);
        std::printf("  %-34s %12.1f %12.1f %-6s %7.3f %9.3f   <= 1.15 x %s\n", series[k].name, ms,
                    reference, "ms", ms / reference, median(ratios),
                    base >= answer ? "bare window" : "the answer");
    }
    for (const Series& s : series) {
        std::printf("  runs, %-28s", s.name);
        for (double ms : s.ms) std::printf(" %6.0f", ms);
        std::printf("\n");
    }
    return 0;
}

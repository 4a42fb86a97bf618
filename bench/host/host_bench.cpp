// Runs the host benchmarks and prints each figure beside its baseline from
// the same run. Needs a display (make bench runs it under xvfb-run).
//
//   host_bench BENCH_BIN KELO_OFFICE
//
// Start-up: process start to the page's first script message (both programs
// end right there, so the time includes the same short teardown), medians of
// 10 runs after 3 warm-ups, host and bare window interleaved. Footprint: peak
// RSS of those same runs, and the stripped size of the real KeloOffice.
// Streaming: records per second delivered into the page, and the fixture
// engine's own wall time with the host attached versus stdout to /dev/null.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Sample {
    double ms = 0;
    long max_rss_kb = 0;
    int status = -1;
};

Sample run(const std::vector<std::string>& argv, const std::string& stdout_path = "") {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!stdout_path.empty()) {
            int fd = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Sample sample;
    sample.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.max_rss_kb = usage.ru_maxrss;
    sample.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::map<std::string, std::vector<std::string>> read_report(const fs::path& path) {
    std::map<std::string, std::vector<std::string>> values;
    std::ifstream in(path);
    std::string key, value;
    while (in >> key >> value) values[key].push_back(value);
    return values;
}

// One run of a host that writes its figures to the report file it is given.
struct Reported {
    Sample sample;
    std::map<std::string, std::vector<std::string>> report;
};

Reported run_reporting(const std::string& host, const fs::path& report) {
    fs::remove(report);
    ::setenv("KELO_BENCH_REPORT", report.c_str(), 1);
    Reported done{run({host}), read_report(report)};
    fs::remove(report);
    ::unsetenv("KELO_BENCH_REPORT");
    return done;
}

void row(const char* what, double host, double base, const char* unit, const char* goal) {
    std::printf("  %-34s %12.1f %12.1f %-6s %7.3f   %s\n", what, host, base, unit, host / base,
                goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: host_bench BENCH_BIN KELO_OFFICE\n");
        return 2;
    }
    const fs::path bin = argv[1];
    const fs::path kelo_office = argv[2];
    const std::string host_startup = (bin / "startup" / "KeloOfficeStartup").string();
    const std::string bare = (bin / "bare_window").string();
    const std::string stream_host = (bin / "stream" / "KeloOfficeStream").string();
    const std::string floods_host = (bin / "stream" / "KeloOfficeFloods").string();
    const std::string slow_page_host = (bin / "stream" / "KeloOfficeSlowPage").string();
    const std::string engine = (bin / "stream" / "KeloOfficeInstaller").string();

    // Start-up and footprint.
    constexpr int kWarmups = 3, kRuns = 10;
    std::vector<double> host_ms, bare_ms, host_rss, bare_rss;
    for (int i = 0; i < kWarmups + kRuns; ++i) {
        Sample h = run({host_startup});
        Sample b = run({bare});
        if (h.status != 0 || b.status != 0) {
            std::fprintf(stderr, "start-up run failed (host %d, bare %d)\n", h.status, b.status);
            return 1;
        }
        if (i < kWarmups) continue;
        host_ms.push_back(h.ms);
        bare_ms.push_back(b.ms);
        host_rss.push_back(static_cast<double>(h.max_rss_kb) / 1024.0);
        bare_rss.push_back(static_cast<double>(b.max_rss_kb) / 1024.0);
    }

    // Streaming into the page (median of 3 runs), then the same engine alone.
    constexpr int kStreamRuns = 3;
    const fs::path report =
        fs::temp_directory_path() / ("kelo-bench-" + std::to_string(::getpid()));
    ::setenv("KELO_BENCH_REPORT", report.c_str(), 1);
    std::vector<double> rate_total, rate_span, attached_flood, attached_paced;
    bool complete = true, in_order = true;
    double paced_count = 0;
    for (int i = 0; i < kStreamRuns; ++i) {
        fs::remove(report);
        Sample streamed = run({stream_host});
        auto page = read_report(report);
        // engine_ms: the warm-up stream, the flood, the paced stream.
        if (streamed.status != 0 || page["engine_ms"].size() != 3 || page["flood_count"].empty()) {
            std::fprintf(stderr, "streaming run failed (status %d)\n", streamed.status);
            return 1;
        }
        const double count = std::stod(page["flood_count"][0]);
        complete = complete && count == 200000;
        in_order = in_order && page["flood_in_order"][0] == "true";
        rate_total.push_back(count / (std::stod(page["flood_total_ms"][0]) / 1000.0));
        rate_span.push_back((count - 1) / (std::stod(page["flood_span_ms"][0]) / 1000.0));
        attached_flood.push_back(std::stod(page["engine_ms"][1]));
        attached_paced.push_back(std::stod(page["engine_ms"][2]));
        paced_count = std::stod(page["paced_count"][0]);
    }
    fs::remove(report);
    std::vector<double> alone_flood, alone_paced;
    for (int i = 0; i < kStreamRuns; ++i) {
        (void)run({engine, "flood:200000"}, "/dev/null");
        (void)run({engine, "paced:20000:10000"}, "/dev/null");
    }
    auto alone = read_report(report);
    fs::remove(report);
    ::unsetenv("KELO_BENCH_REPORT");
    for (std::size_t i = 0; i < alone["engine_ms"].size(); ++i) {
        (i % 2 ? alone_paced : alone_flood).push_back(std::stod(alone["engine_ms"][i]));
    }

    // Memory across floods: ten runs of 100 MiB of output each, one after the
    // other; the host's resident memory after the tenth beside after the first.
    const auto flood_run = run_reporting(floods_host, report);
    const auto& flooded = flood_run.sample;
    auto floods = flood_run.report;
    if (flooded.status != 0 || floods["rss_after_10_kib"].empty()) {
        std::fprintf(stderr, "flood run failed (status %d)\n", flooded.status);
        return 1;
    }
    const auto mib = [&](const char* key) { return std::stod(floods[key][0]) / 1024.0; };

    // A slow page beside a fast engine: the host's peak memory against what it
    // had before the flood plus the bound it keeps for the page.
    const auto slow_run = run_reporting(slow_page_host, report);
    const auto& slow = slow_run.sample;
    auto slow_report = slow_run.report;
    if (slow.status != 0 || slow_report["slow_rss_after_kib"].empty()) {
        std::fprintf(stderr, "slow page run failed (status %d)\n", slow.status);
        return 1;
    }
    const auto slow_mib = [&](const char* key) { return std::stod(slow_report[key][0]) / 1024.0; };
    // The records the host holds for a slow page (PageBridge::kMaxHeldBytes, counted by
    // their allocations), and the two batches of 1 MiB in flight held again as script text
    // and the web view's copies of it: a few MiB.
    constexpr double kBoundMib = 64 + 8;

    // Size of the real host, stripped.
    const fs::path stripped = fs::temp_directory_path() / "KeloOffice.stripped";
    (void)run({"/usr/bin/strip", "-o", stripped.string(), kelo_office.string()});
    const double stripped_mib = static_cast<double>(fs::file_size(stripped)) / (1024.0 * 1024.0);
    fs::remove(stripped);

    std::printf(
        "\nHost benchmarks                          host     baseline  unit     ratio   goal\n");
    std::printf("Start-up to first script message (median of %d after %d warm-ups, interleaved)\n",
                kRuns, kWarmups);
    row("process start -> first message", median(host_ms), median(bare_ms), "ms",
        "<= 1.15 x bare window");
    std::printf("Footprint\n");
    row("peak RSS of the UI process", median(host_rss), median(bare_rss), "MiB",
        "<= 1.10 x bare window");
    std::printf("  %-34s %12.2f %12s %-6s\n", "KeloOffice stripped size", stripped_mib, "-", "MiB");
    std::printf("Streaming 200,000 records into the page (median of %d; %s, in order: %s)\n",
                kStreamRuns, complete ? "all arrived" : "RECORDS MISSING", in_order ? "yes" : "NO");
    std::printf("  %-34s %12.0f %12s %-6s %7s   >= 200,000/s\n", "records/s, engine start -> last",
                median(rate_total), "-", "rec/s", "");
    std::printf("  %-34s %12.0f %12s %-6s\n", "records/s, first -> last record", median(rate_span),
                "-", "rec/s");
    row("engine wall time, flood (vs /dev/null)", median(attached_flood), median(alone_flood), "ms",
        "(as fast as it can)");
    row("engine wall time, 10,000 rec/s paced", median(attached_paced), median(alone_paced), "ms",
        "<= 1.05 x /dev/null");
    std::printf("  paced records arrived: %.0f of 20000\n", paced_count);
    std::printf("Memory across ten floods of 100 MiB (%s of %d records arrived)\n",
                floods["flood_records"].empty() ? "?" : floods["flood_records"][0].c_str(),
                10 * 100 * 1024);
    row("host RSS after 10th vs after 1st", mib("rss_after_10_kib"), mib("rss_after_1_kib"), "MiB",
        "within a few tens of MiB");
    std::printf("  %-34s %12.1f %12s %-6s\n", "host RSS before the first flood",
                mib("rss_before_kib"), "-", "MiB");
    std::printf(
        "A page handling ~1,200 records/s beside 96 MiB written at once (%s of %d records "
        "arrived, in order: %s, in %s s)\n",
        slow_report["slow_records"][0].c_str(), 96 * 1024,
        slow_report["slow_in_order"][0] == "1" ? "yes" : "NO",
        slow_report["slow_seconds"][0].c_str());
    row("host peak RSS vs before + bound", static_cast<double>(slow.max_rss_kb) / 1024.0,
        slow_mib("slow_rss_before_kib") + kBoundMib, "MiB",
        "<= before + 64 MiB held + 8 MiB in flight");
    std::printf("  %-34s %12.1f %12s %-6s\n", "host RSS before the flood",
                slow_mib("slow_rss_before_kib"), "-", "MiB");
    std::printf("  %-34s %12.1f %12s %-6s\n", "host RSS after the page caught up",
                slow_mib("slow_rss_after_kib"), "-", "MiB");
    return 0;
}

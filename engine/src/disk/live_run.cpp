#include "disk/live_run.hpp"

#include <algorithm>
#include <fstream>

#include "disk/log.hpp"

namespace kelo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Often enough for a window polling every two seconds; seldom enough to cost nothing.
constexpr auto kWriteInterval = std::chrono::seconds(1);

fs::path lock_of(const fs::path& record) {
    auto lock = record;
    lock.replace_extension(".lock");
    return lock;
}

// Whether another process holds the run's lock now: its run still goes.
bool still_going(const fs::path& record) {
    const auto lock = lock_of(record);
    std::error_code ec;
    if (!fs::exists(lock, ec)) return false;
    try {
        return !platform::FileLock::try_acquire(lock, platform::FileLock::Mode::Shared);
    } catch (const std::system_error& e) {
        log::warn("cannot tell whether a run goes on: " + std::string(e.what()));
        return false;
    }
}

// What stopped engines left: runs whose lock can be taken. Removed under that lock, the
// record first, so a record is never shown without the lock that vouches for it.
void remove_stopped_runs(const fs::path& folder, const fs::path& own) {
    std::error_code ec;
    std::vector<fs::path> locks;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".lock" && it->path() != lock_of(own))
            locks.push_back(it->path());
    for (const auto& lock_file : locks) {
        try {
            const auto lock =
                platform::FileLock::try_acquire(lock_file, platform::FileLock::Mode::Exclusive);
            if (!lock) continue;
            auto record = lock_file;
            record.replace_extension(".json");
            fs::remove(record, ec);
            fs::remove(lock_file, ec);
        } catch (const std::system_error&) {
        }
    }
}

// Rewritten in place under a lock of its own, which readers share: a reader never sees a
// part, and no temporary file is ever left beside it. Not flushed to the disk: after a
// crash nobody holds the run's lock and the record is not read at all.
void write_record(const fs::path& file, const std::string& text) {
    try {
        const auto guard = platform::FileLock::acquire(file, platform::FileLock::Mode::Exclusive);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) log::warn("cannot record the run's progress in " + file.string());
    } catch (const std::system_error& e) {
        log::warn("cannot record the run's progress: " + std::string(e.what()));
    }
}

std::optional<Json> read_record(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;  // the run has just ended
    try {
        const auto guard = platform::FileLock::acquire(file, platform::FileLock::Mode::Shared);
        std::ifstream in(file, std::ios::binary);
        auto run = Json::parse(in, nullptr, false);
        if (!run.is_object() || !run.contains("apps") || !run["apps"].is_array())
            return std::nullopt;
        return run;
    } catch (const std::system_error& e) {
        log::warn("cannot read a run's progress: " + std::string(e.what()));
        return std::nullopt;
    }
}

// The record a run's progress record makes of its app.
void take_in(Json& app, const Json& record) {
    const auto type = record.value("type", "");
    if (type == "app-result") {
        app = Json{{"id", app["id"]}, {"status", record.value("status", "failed")}};
        return;
    }
    app["status"] = "working";
    if (type != "progress") return;
    app["percent"] = record.value("percent", 0);
    const auto code = record.value("detailCode", "");
    if (code.empty()) {
        app.erase("detailCode");
    } else {
        app["detailCode"] = code;
    }
    const auto args = record.value("detailArgs", Json::object());
    for (const char* field : {"downloadedBytes", "totalBytes"}) {
        if (args.is_object() && args.contains(field) && args[field].is_number_integer()) {
            app[field] = args[field];
        } else {
            app.erase(field);
        }
    }
}

}  // namespace

LiveRun::LiveRun(const DataFolder& data, std::string_view action,
                 const std::vector<std::string>& apps)
    : file_(data.runs() / (std::to_string(platform::process_id()) + ".json")) {
    plan_ = Json{{"action", action},
                 {"apps", Json::array()},
                 {"startedAt", std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()}};
    for (const auto& app : apps) plan_["apps"].push_back(Json{{"id", app}, {"status", "pending"}});
    std::error_code ec;
    fs::create_directories(data.runs(), ec);
    try {
        lock_.emplace(
            platform::FileLock::acquire(lock_of(file_), platform::FileLock::Mode::Exclusive));
    } catch (const std::system_error& e) {
        log::warn("the run is not recorded for other windows: " + std::string(e.what()));
        return;
    }
    remove_stopped_runs(data.runs(), file_);
    dirty_ = true;
    writer_ = std::thread([this] { write_loop(); });
}

LiveRun::~LiveRun() {
    if (writer_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        writer_.join();
    }
    std::error_code ec;
    fs::remove(file_, ec);
    // Still held: the record has gone before its lock.
    if (lock_) fs::remove(lock_of(file_), ec);
}

void LiveRun::observe(const Json& record) {
    const auto id = record.value("app", "");
    if (id.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        for (auto& app : plan_["apps"]) {
            if (app["id"] != id) continue;
            take_in(app, record);
            dirty_ = true;
        }
    }
    wake_.notify_one();
}

void LiveRun::write_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return dirty_ || stop_; });
        if (stop_) return;
        const auto text = plan_.dump() + "\n";
        dirty_ = false;
        lock.unlock();
        write_record(file_, text);
        lock.lock();
        wake_.wait_for(lock, kWriteInterval, [this] { return stop_; });
        if (stop_) return;
    }
}

std::optional<Json> active_run(const DataFolder& data) {
    std::optional<Json> oldest;
    std::error_code ec;
    for (fs::directory_iterator it(data.runs(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".json" || !still_going(path)) continue;
        auto run = read_record(path);
        if (!run) continue;
        if (!oldest || run->value("startedAt", 0LL) < oldest->value("startedAt", 0LL))
            oldest = std::move(run);
    }
    if (!oldest) return std::nullopt;
    return Json{{"action", oldest->value("action", "install")}, {"apps", (*oldest)["apps"]}};
}

}  // namespace kelo

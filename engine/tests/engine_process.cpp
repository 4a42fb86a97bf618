#include "engine_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "release_server.hpp"

extern char** environ;

namespace kelo::test {

Tree tree_of(const fs::path& folder) {
    Tree tree;
    if (!fs::exists(fs::symlink_status(folder))) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto rel = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            tree[rel] = "->" + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[rel] = "/";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

namespace {

constexpr int kDeadlineMs = 120000;

std::array<int, 2> make_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return fds;
}

}  // namespace

EngineProcess::EngineProcess(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, Input input,
                             const fs::path& stderr_file, const std::vector<std::string>& wrapper,
                             const fs::path& engine) {
    const auto in = make_pipe();
    const auto out = make_pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);

    const auto program = wrapper.empty() ? engine.string() : wrapper.front();
    std::vector<std::string> argv_text = wrapper;
    argv_text.push_back(engine.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The test's own environment, without the engine's variables, plus the given ones
    // (which replace the test's own of the same name).
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("KELO_ENGINE_", 0) == 0) continue;
        if (env.count(entry.substr(0, entry.find('='))) != 0) continue;
        env_text.push_back(entry);
    }
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    // A traced engine built with the sanitizers: LeakSanitizer cannot work under ptrace, the
    // other checks still do.
    if (!wrapper.empty() && wrapper.front() == "strace") {
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::erase_if(env_text,
                      [](const std::string& e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; });
        env_text.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                           "detect_leaks=0");
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int rc =
        ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    if (input == Input::Closed) close_input();
}

EngineProcess::~EngineProcess() {
    close_input();
    if (!waited_) {
        ::kill(pid_, SIGKILL);
        std::ignore = wait();
    }
    ::close(out_);
}

std::optional<std::string> EngineProcess::next_line() {
    for (;;) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            auto line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        pollfd fd{out_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, kDeadlineMs);
        if (ready == 0) throw std::runtime_error("the engine wrote nothing for two minutes");
        std::array<char, 8192> chunk{};
        const auto n = ::read(out_, chunk.data(), chunk.size());
        if (n <= 0) {
            if (buffer_.empty()) return std::nullopt;
            auto rest = buffer_;
            buffer_.clear();
            return rest;
        }
        buffer_.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

std::optional<Json> EngineProcess::next_record() {
    const auto line = next_line();
    if (!line) return std::nullopt;
    auto value = Json::parse(*line, nullptr, false);
    if (value.is_discarded()) throw std::runtime_error("not a JSON record: " + *line);
    return value;
}

void EngineProcess::send(const std::string& line) {
    const auto text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the engine");
}

void EngineProcess::close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void EngineProcess::kill_now() { ::kill(pid_, SIGKILL); }

int EngineProcess::wait() {
    if (!waited_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
}

void EngineTest::SetUp() {
    auto pattern = (temp_root() / "kelo-engine-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    temp_ = pattern;
    home_ = temp_ / "home";
}

void EngineTest::TearDown() {
    std::error_code ec;
    fs::remove_all(temp_, ec);
}

std::map<std::string, std::string> EngineTest::env() const {
    // The apps' menu entries go to the test's folder, never the user's own menu.
    return {{"KELO_ENGINE_HOME", home_.string()},
            {"KELO_ENGINE_RATE", kFastRate},
            {"XDG_DATA_HOME", (temp_ / "xdg-data").string()}};
}

EngineProcess EngineTest::start(const std::vector<std::string>& args, Input input,
                                std::map<std::string, std::string> extra) const {
    auto environment = env();
    for (auto& [k, v] : extra) environment[k] = v;
    return EngineProcess(args, environment, input, temp_ / "stderr.txt", wrapper_, engine_);
}

void EngineTest::run_as_nobody() {
    wrapper_ = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The release beside the engine as in the build tree (bin/ and share/ side by side).
    const auto copy = temp_ / "build";
    fs::create_directories(copy / "bin");
    fs::create_directories(copy / "share");
    fs::copy_file(engine_binary(), copy / "bin" / engine_binary().filename());
    fs::copy(built_release(), copy / "share" / built_release().filename(),
             fs::copy_options::recursive);
    engine_ = copy / "bin" / engine_binary().filename();
    fs::create_directories(home_);
    fs::permissions(temp_, fs::perms::all);
    fs::permissions(home_, fs::perms::all);
}

std::optional<std::string> EngineTest::make_unwritable(const fs::path& folder, Unwritable how) {
    fs::create_directories(folder);
    const bool root = ::geteuid() == 0;
    if (how == Unwritable::Permission) {
        wrapper_.clear();
        // Every folder is writable for root: the engine runs as the unprivileged "nobody".
        if (root) run_as_nobody();
        fs::permissions(folder, fs::perms(0555));
        return std::nullopt;
    }
    // A read-only file system over the folder, in a mount namespace of the engine's own: it
    // goes with the engine, and nothing outside the test ever sees it.
    std::vector<std::string> wrapper{"unshare", "--mount", "--propagation", "private"};
    if (!root) wrapper.insert(wrapper.begin() + 1, {"--user", "--map-root-user"});
    wrapper.insert(
        wrapper.end(),
        {"sh", "-c", R"(mount -t tmpfs -o ro,size=512m kelo-read-only "$0" && exec "$@")",
         folder.string()});
    std::string probe;
    for (const auto& word : wrapper) probe += "'" + word + "' ";
    probe += "true 2>/dev/null";
    if (std::system(probe.c_str()) != 0)
        return "this machine lets the test mount no read-only file system (" +
               std::string(root ? "mount refused" : "no user namespaces") + ")";
    wrapper_ = std::move(wrapper);
    return std::nullopt;
}

Outcome EngineTest::run(const std::vector<std::string>& args,
                        std::map<std::string, std::string> extra) const {
    auto process = start(args, Input::Closed, std::move(extra));
    Outcome outcome;
    while (const auto line = process.next_line()) {
        outcome.lines.push_back(*line);
        auto value = Json::parse(*line, nullptr, false);
        if (!value.is_discarded()) outcome.records.push_back(std::move(value));
    }
    outcome.exitCode = process.wait();
    outcome.stderrText = stderr_text();
    return outcome;
}

std::string EngineTest::stderr_text() const {
    std::ifstream in(temp_ / "stderr.txt");
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path EngineTest::custom_catalog(const std::function<void(Json&)>& edit,
                                    const std::string& name) const {
    auto catalog = read_json(built_catalog());
    for (auto& app : catalog["apps"])
        app["package"] =
            (built_catalog().parent_path() / app["package"].get<std::string>()).string();
    edit(catalog);
    const auto file = temp_ / name;
    std::ofstream(file) << catalog.dump(2);
    return file;
}

std::vector<std::string> EngineTest::entries_below(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

fs::path engine_binary() { return KELO_TEST_ENGINE; }
fs::path built_catalog() { return KELO_TEST_CATALOG; }

Json read_json(const fs::path& file) {
    std::ifstream in(file);
    return Json::parse(in);
}

std::map<std::string, Json> results_by_app(const std::vector<Json>& records) {
    std::map<std::string, Json> results;
    for (const auto& r : records)
        if (r.value("type", "") == "app-result") results[r["app"].get<std::string>()] = r;
    return results;
}

}  // namespace kelo::test

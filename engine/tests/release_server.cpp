#include "release_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <stdexcept>

#include "engine_process.hpp"

extern char** environ;

namespace kelo::test {

namespace {

int spawn(const std::vector<std::string>& command, int stdin_fd, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    std::vector<std::string> text = command;
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + command.front());
    return pid;
}

int wait_for(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ReleaseServer::ReleaseServer(const fs::path& root, const fs::path& work)
    : plan_(work / "plan.json"), stats_(work / "stats.json") {
    set_plan(Json::object());
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ =
        spawn({"python3", KELO_TEST_RELEASE_SERVER, root.string(), plan_.string(), stats_.string()},
              in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    // The first line is the port. A generous deadline guards against a server that hangs.
    std::string line;
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        if (::poll(&fd, 1, 60000) <= 0) break;
        char c = 0;
        if (::read(out[0], &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the release server did not start");
    port_ = std::stoi(line);
}

ReleaseServer::~ReleaseServer() {
    // Closing its input ends the server; a kill makes sure.
    ::close(in_);
    ::kill(pid_, SIGKILL);
    std::ignore = wait_for(pid_);
}

void ReleaseServer::set_plan(const Json& plan) {
    auto with_generation = plan;
    with_generation["__generation"] = ++generation_;
    const auto temporary = plan_.string() + ".tmp";
    std::ofstream(temporary) << with_generation.dump();
    fs::rename(temporary, plan_);
}

Json ReleaseServer::stats() const {
    std::ifstream in(stats_);
    if (!in) return Json::object();
    auto value = Json::parse(in, nullptr, false);
    return value.is_discarded() ? Json::object() : value;
}

std::int64_t ReleaseServer::bytes_sent(const std::string& path) const {
    return stats()["bytes"].value(path, std::int64_t{0});
}

std::vector<std::int64_t> ReleaseServer::ranges_asked(const std::string& path) const {
    const auto ranges = stats()["ranges"];
    if (!ranges.contains(path)) return {};
    return ranges[path].get<std::vector<std::int64_t>>();
}

int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot find a free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

void release_tool(const std::vector<std::string>& args) {
    std::vector<std::string> command{KELO_TEST_RELEASE_TOOL};
    command.insert(command.end(), args.begin(), args.end());
    const int pid = spawn(command, -1, -1);
    ASSERT_EQ(wait_for(pid), 0) << "kelo-release " << args.front() << " failed";
}

void make_release(const fs::path& out, std::int64_t version, const std::vector<std::string>& extra,
                  const fs::path& keys) {
    // One small app keeps the copies quick.
    auto catalog = read_json(built_catalog());
    Json apps = Json::array();
    for (auto& app : catalog["apps"])
        if (app["id"] == "vistro") {
            app["package"] =
                (built_catalog().parent_path() / app["package"].get<std::string>()).string();
            apps.push_back(app);
        }
    fs::create_directories(out);
    const auto unsigned_file = out.parent_path() / (out.filename().string() + "-apps.json");
    std::ofstream(unsigned_file) << Json{{"apps", apps}}.dump();
    std::vector<std::string> args{"sign",      (keys.empty() ? build_keys() : keys).string(),
                                  "--apps",    unsigned_file.string(),
                                  "--version", std::to_string(version)};
    bool has_expiry = false;
    for (const auto& e : extra) has_expiry = has_expiry || e.rfind("--expires", 0) == 0;
    if (!has_expiry) args.insert(args.end(), {"--expires-days", "30"});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(out.string());
    release_tool(args);
}

fs::path build_keys() { return KELO_TEST_KEYS; }
fs::path built_release() { return KELO_TEST_RELEASE; }

}  // namespace kelo::test

// Test helpers for releases: a loopback release server with faults (fixtures/
// release_server.py, a real child process) and signed releases made by the release tool.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine_process.hpp"

namespace kelo::test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class ReleaseServer {
  public:
    // Serves the release folder `root`; its plan and counts live in `work`.
    ReleaseServer(const fs::path& root, const fs::path& work);
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;
    ~ReleaseServer();

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Faults per path from now on ({"packages/x.tar.gz": ["cut:1000", "ok"]}); counts
    // start again from zero.
    void set_plan(const Json& plan);
    // Body bytes sent and the first bytes asked for, per path, since the last plan.
    [[nodiscard]] std::int64_t bytes_sent(const std::string& path) const;
    [[nodiscard]] std::vector<std::int64_t> ranges_asked(const std::string& path) const;

  private:
    [[nodiscard]] Json stats() const;

    fs::path plan_;
    fs::path stats_;
    int pid_ = -1;
    int in_ = -1;
    int port_ = 0;
    int generation_ = 0;
};

// The port of a server that has just stopped listening: connections to it are refused.
[[nodiscard]] int closed_port();

// The release tool (kelo-release) with these arguments; fails the test when it fails.
void release_tool(const std::vector<std::string>& args);

// A signed release of one app (vistro) in `out`, signed with the keys in `keys` (the
// build's own by default) at catalogue version `version`; `extra` goes to "sign".
void make_release(const fs::path& out, std::int64_t version,
                  const std::vector<std::string>& extra = {}, const fs::path& keys = {});

[[nodiscard]] fs::path build_keys();
[[nodiscard]] fs::path built_release();

// An engine test with the built release served on loopback; the server stops before the
// test's folder, where it keeps its plan and counts, is removed.
class ServedEngineTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        server_ = std::make_unique<ReleaseServer>(built_release(), temp_);
    }
    void TearDown() override {
        server_.reset();
        EngineTest::TearDown();
    }

    std::unique_ptr<ReleaseServer> server_;
};

}  // namespace kelo::test

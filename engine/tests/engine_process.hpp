// Test helpers: the built engine as a real child process with pipes, in a data folder of
// its own per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kelo::test {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// A pace at which a package copies in well under a second.
inline const std::string kFastRate = "1000000000";
// A pace at which a package takes seconds: time enough to cancel it.
inline const std::string kSlowRate = "1000000";

// A folder's contents: relative path -> file content, "/" for a folder, "->" + target for
// a link (never followed); empty for a folder that does not exist.
using Tree = std::map<std::string, std::string>;
[[nodiscard]] Tree tree_of(const fs::path& folder);

enum class Input { Closed, Open };

[[nodiscard]] fs::path engine_binary();

class EngineProcess {
  public:
    // `wrapper` (a program found on PATH and its arguments) runs the engine, such as strace;
    // `engine` is the built one unless a test runs a copy.
    EngineProcess(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, Input input,
                  const fs::path& stderr_file, const std::vector<std::string>& wrapper = {},
                  const fs::path& engine = engine_binary());
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();

    // The next line of standard output, or nothing at its end. A generous deadline guards
    // against a hung engine; it fails the test, it does not measure it.
    [[nodiscard]] std::optional<std::string> next_line();
    // The next line parsed as a record; fails the test on a line that is not JSON.
    [[nodiscard]] std::optional<Json> next_record();
    void send(const std::string& line);
    void close_input();
    void kill_now();
    // Waits for the exit and returns the exit status (or 128 + signal).
    [[nodiscard]] int wait();

  private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool waited_ = false;
    int status_ = 0;
};

struct Outcome {
    std::vector<Json> records;
    std::vector<std::string> lines;  // every line of standard output
    int exitCode = -1;
    std::string stderrText;
};

// A temporary folder with a data folder inside, removed at the end of the test.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Where the test's folder is made.
    [[nodiscard]] virtual fs::path temp_root() const { return fs::temp_directory_path(); }

    // Environment for the engine: this test's data folder and a fast pace.
    [[nodiscard]] std::map<std::string, std::string> env() const;

    [[nodiscard]] EngineProcess start(const std::vector<std::string>& args,
                                      Input input = Input::Closed,
                                      std::map<std::string, std::string> extra = {}) const;
    // Runs to the end with standard input closed.
    [[nodiscard]] Outcome run(const std::vector<std::string>& args,
                              std::map<std::string, std::string> extra = {}) const;

    // A copy of the built catalogue with absolute package paths, changed by `edit`, saved in
    // the test folder; returns its path for KELO_ENGINE_CATALOG.
    [[nodiscard]] fs::path custom_catalog(const std::function<void(Json&)>& edit,
                                          const std::string& name = "catalog.json") const;

    // Files and folders below a folder, relative, sorted; empty when it does not exist.
    [[nodiscard]] static std::vector<std::string> entries_below(const fs::path& folder);

    [[nodiscard]] std::string stderr_text() const;

    // Makes `folder` (made when missing) one the engine cannot write in, and sets the wrapper
    // every later engine of the test runs under. Nothing when done; otherwise why this
    // machine cannot make that fixture (the test must then say it skipped).
    enum class Unwritable { Permission, ReadOnlyMount };
    [[nodiscard]] std::optional<std::string> make_unwritable(const fs::path& folder,
                                                             Unwritable how);

    // Runs every later engine of the test as the unprivileged "nobody" (for a root that may
    // write everywhere), from a copy of the engine and its release in the test's folder: the
    // build tree may lie in a home folder only its owner may enter (Debian makes them 0700).
    void run_as_nobody();

    fs::path temp_;
    fs::path home_;
    // Runs every engine of the test through another program (see EngineProcess).
    std::vector<std::string> wrapper_;
    fs::path engine_ = engine_binary();
};

[[nodiscard]] fs::path built_catalog();
[[nodiscard]] Json read_json(const fs::path& file);

// The app-result records of a list of records, by app id.
[[nodiscard]] std::map<std::string, Json> results_by_app(const std::vector<Json>& records);

}  // namespace kelo::test

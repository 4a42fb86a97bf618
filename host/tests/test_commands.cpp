// The command table, argument checks, grants and the opener's address rule;
// the asset lookup and own-page check.

#include <gtest/gtest.h>

#include <mutex>

#include "assets.hpp"
#include "commands.hpp"
#include "engine_bridge.hpp"
#include "host_commands.hpp"

namespace kelo {
namespace {

using nlohmann::json;

// Records what the registry answered.
class RecordingCaller final : public Caller {
  public:
    void reply(CommandResult result) override {
        std::lock_guard guard(mutex);
        replies.push_back(result.ok() ? result.value().dump() : "failure: " + result.error());
    }
    std::shared_ptr<RecordSink> channel(std::uint64_t) override { return nullptr; }
    std::mutex mutex;
    std::vector<std::string> replies;
};

TEST(Registry, RefusesBeforeAnyHandlerRuns) {
    CommandRegistry registry([](std::function<void()> task) { task(); });
    std::vector<std::string> ran;
    for (const CommandSpec& spec : command_table()) {
        if (spec.grant == Grant::Allowed) {
            registry.bind(spec.name, [&ran, name = std::string(spec.name)](
                                         const json&, std::shared_ptr<Caller> caller) {
                ran.push_back(name);
                caller->reply(json(nullptr));
            });
        }
    }
    registry.check_complete();

    const json channel = {{"__KELO_CHANNEL__", 3}};
    struct Case {
        std::string command;
        json args;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"engine_run", {{"args", {"hello"}}, {"onEvent", channel}}, "null"},
        {"engine_run",
         {{"args", {"hello"}}},
         "failure: invalid arguments for command engine_run: missing argument \"onEvent\""},
        {"engine_run",
         {{"args", {"hello", 3}}, {"onEvent", channel}},
         "failure: invalid arguments for command engine_run: argument \"args\" must be a list of "
         "strings"},
        {"engine_run",
         {{"args", json::array()}, {"onEvent", 7}},
         "failure: invalid arguments for command engine_run: argument \"onEvent\" must be a "
         "Channel"},
        {"engine_respond",
         {{"id", "p1"}},
         "failure: invalid arguments for command engine_respond: missing argument \"answer\""},
        {"engine_respond",
         {{"id", "p1"}, {"answer", true}},
         "failure: invalid arguments for command engine_respond: argument \"answer\" must be a "
         "string"},
        {"engine_cancel", json::object(), "null"},
        {"engine_cancel", {{"app", nullptr}}, "null"},
        {"engine_cancel",
         {{"app", 5}},
         "failure: invalid arguments for command engine_cancel: argument \"app\" must be a string "
         "or null"},
        {"open_app", json::array(),
         "failure: invalid arguments for command open_app: expected an object of named arguments"},
        {"quit_app", nullptr, "null"},
        {"dialog:open",
         {{"directory", "yes"}},
         "failure: invalid arguments for command dialog:open: argument \"directory\" must be a "
         "boolean"},
        {"window:close", json::object(),
         "failure: command window:close is not allowed: the page has no grant for it"},
        {"window:set_size",
         {{"width", 10}},
         "failure: command window:set_size is not allowed: the page has no grant for it"},
        {"shell:execute", json::object(),
         "failure: command shell:execute is not allowed: the page has no grant for it"},
        {"no_such_command", json::object(), "failure: unknown command: no_such_command"},
    };
    for (const Case& c : cases) {
        auto caller = std::make_shared<RecordingCaller>();
        ran.clear();
        registry.invoke(c.command, c.args, caller);
        ASSERT_EQ(caller->replies.size(), 1u) << c.command;
        EXPECT_EQ(caller->replies[0], c.reply) << c.command << " " << c.args.dump();
        // A handler ran exactly when the call was accepted.
        EXPECT_EQ(ran.size(), c.reply == "null" ? 1u : 0u) << c.command;
    }
}

TEST(Registry, EveryAllowedCommandNeedsAHandler) {
    CommandRegistry registry;
    EXPECT_THROW(registry.check_complete(), std::logic_error);
    EXPECT_THROW(registry.bind("window:close", [](const json&, std::shared_ptr<Caller>) {}),
                 std::logic_error);
}

TEST(Opener, TakesOnlyWholeMailTelAndWebAddresses) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://kelo.example/help", true},
        {"http://x.y", true},
        {"mailto:support@kelo.example", true},
        {"tel:5550100", true},
        {"https://", false},
        {"https://x", false},  // the pattern wants one more character after the word
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://host/x", false},
        {"HTTPS://kelo.example", false},
        {"https://kelo.example/a b", false},
        {"https://kelo.example/\n--help", false},
        {"https://kelo.example/\x7f", false},
        {"https://kelo.example/\xC2\xA0", false},  // no-break space
        {"https://kelo.example/\xC2\x85", false},  // C1 control
        {"https://kelo.example/\xFF", false},
        {"https://kelo.example/\xC3\xA9", true},
        // Invisible and direction-changing characters let one address pass for another.
        {"https://kelo.example\xE2\x80\x8B.evil.example", false},  // U+200B zero-width space
        {"https://kelo.example/\xE2\x80\xAE"
         "exe.txt",
         false},                                           // U+202E right-to-left override
        {"https://kelo.example/\xE2\x80\x8D", false},      // U+200D zero-width joiner
        {"https://kelo.example/\xE2\x81\xA6x", false},     // U+2066 left-to-right isolate
        {"https://kelo.example/\xEF\xBB\xBF", false},      // U+FEFF zero-width no-break space
        {"https://kelo.example/\xC2\xAD", false},          // U+00AD soft hyphen
        {"https://kelo.example/\xF3\xA0\x80\x81", false},  // U+E0001 language tag
        {"https://kelo.example/\xE2\x80\x90", true},       // U+2010 hyphen, visible
        {"https://kelo.example/\xF0\x9F\x98\x80", true},   // U+1F600, visible
        {" https://kelo.example", false},
        {"mailto:", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(is_openable_address(url), ok) << url;
}

TEST(ControlLines, ExactBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {prompt_response_line("p1", "yes"),
         "{\"answer\":\"yes\",\"id\":\"p1\",\"type\":\"prompt-response\"}\n"},
        {cancel_line(std::nullopt), "{\"type\":\"cancel\"}\n"},
        {cancel_line("tabulo"), "{\"app\":\"tabulo\",\"type\":\"cancel\"}\n"},
        {cancel_line(""), "{\"app\":\"\",\"type\":\"cancel\"}\n"},
        {prompt_response_line("a\"b\n", "\xE0\xAE\xA4 \x01"),
         "{\"answer\":\"\xE0\xAE\xA4 "
         "\\u0001\",\"id\":\"a\\\"b\\n\",\"type\":\"prompt-response\"}\n"},
    };
    for (const auto& [line, bytes] : cases) EXPECT_EQ(line, bytes);
}

TEST(Assets, LookupTypesAndOwnPages) {
    static const unsigned char kByte[] = {0};
    static const EmbeddedFile kFiles[] = {{"index.html", kByte, 1, 1},
                                          {"assets/index.js", kByte, 1, 1}};
    const AssetBundle bundle{kFiles};
    EXPECT_EQ(find_asset(bundle, "/"), &kFiles[0]);
    EXPECT_EQ(find_asset(bundle, "/index.html"), &kFiles[0]);
    EXPECT_EQ(find_asset(bundle, "/assets/index.js"), &kFiles[1]);
    EXPECT_EQ(find_asset(bundle, "/assets/../index.html"), nullptr);
    EXPECT_EQ(find_asset(bundle, "/missing.css"), nullptr);

    const std::vector<std::pair<std::string, std::string>> types = {
        {"index.html", "text/html; charset=utf-8"},
        {"assets/index-3f2a.js", "text/javascript; charset=utf-8"},
        {"assets/index.CSS", "text/css; charset=utf-8"},
        {"fonts/Tarin.woff2", "font/woff2"},
        {"welcome.png", "image/png"},
        {"logo.svg", "image/svg+xml"},
        {"LICENSE", "application/octet-stream"},
        {"dir.js/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : types) EXPECT_EQ(content_type_for(path), type) << path;

    const std::vector<std::pair<std::string, bool>> uris = {
        {"kelo://app/index.html", true},
        {"kelo://app", true},
        {"kelo://app/?x=1", true},
        {"kelo://app#top", true},
        {"kelo://apple/index.html", false},
        {"kelo://app.evil/", false},
        {"kelo://app:8080/", false},
        {"kelo://user@app/", false},
        {"keloo://app/", false},
        {"https://app/", false},
        {"KELO://app/", false},
        {"", false},
    };
    for (const auto& [uri, own] : uris) EXPECT_EQ(is_own_page_uri(uri), own) << uri;
}

}  // namespace
}  // namespace kelo

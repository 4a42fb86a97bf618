// Engine output lines: UTF-8 check, trimming, the JSON step and line splitting.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../fuzz/strict_json.hpp"
#include "engine_output.hpp"
#include "json_text.hpp"
#include "text.hpp"

namespace kelo {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesMalformed) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9 \xE0\xAE\xA4\xE0\xAE\xAE\xE0\xAE\xBF\xE0\xAE\xB4\xE0\xAF\x8D", true},
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xFF", false},              // never valid
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC3", false},              // cut short
        {"ok\xE2\x82", false},        // cut short at the end
        {"\x80", false},              // stray continuation byte
        {std::string("nul\0inside", 10), true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  {\"a\":1}\t ", "{\"a\":1}"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},                    // no-break space, ideographic space
        {"\xE2\x80\xA8 mid dle \xE2\x80\xA9", "mid dle"},  // line / paragraph separators
        {"\x0B\x0C\r\n", ""},
        {"\xC2\x85", ""},                    // NEL
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
        {"\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& [input, trimmed] : cases) EXPECT_EQ(trim_unicode_whitespace(input), trimmed);
}

std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonStep, OneCompleteValueWithLimitedNesting) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"42", true},
        {"\"text\"", true},
        {"null", true},
        {"{\"a\":[1,2,{\"b\":null}]}  ", true},
        {"{\"a\":1} {\"b\":2}", false},  // two values
        {"{\"a\":1}x", false},
        {"{'a':1}", false},
        {"1e400", false},  // out of range
        {"", false},
        {nested(128), true},
        {nested(129), false},
        {"{\"a\":" + nested(127) + "}", true},
        {"{\"a\":" + nested(128) + "}", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(parse_json_value(text).ok(), ok) << text;
}

TEST(LineRecords, StdoutAndStderrLinesBecomeTheRightRecords) {
    using nlohmann::json;
    struct Case {
        std::string line;
        StreamKind kind;
        LineAction action;
        std::string record;
    };
    const std::vector<Case> cases = {
        {R"(  {"type":"hello"} )", StreamKind::Stdout, LineAction::Send, R"({"type":"hello"})"},
        {"42", StreamKind::Stdout, LineAction::Send, "42"},
        {"plain text ", StreamKind::Stdout, LineAction::Send,
         R"({"level":"warn","message":"plain text","type":"log","v":1})"},
        {nested(129), StreamKind::Stdout, LineAction::Send,
         json({{"v", 1}, {"type", "log"}, {"level", "warn"}, {"message", nested(129)}}).dump()},
        {" \t ", StreamKind::Stdout, LineAction::Skip, ""},
        {"", StreamKind::Stderr, LineAction::Skip, ""},
        {" oops \"quoted\" ", StreamKind::Stderr, LineAction::Send,
         R"({"level":"info","message":"oops \"quoted\"","type":"log","v":1})"},
        {R"({"json":"on stderr"})", StreamKind::Stderr, LineAction::Send,
         R"({"level":"info","message":"{\"json\":\"on stderr\"}","type":"log","v":1})"},
        {"bad \xFF", StreamKind::Stdout, LineAction::Stop, ""},
        {"bad \xFF", StreamKind::Stderr, LineAction::Stop, ""},
    };
    for (const Case& c : cases) {
        LineOutcome outcome = record_for_line(c.line, c.kind);
        EXPECT_EQ(outcome.action, c.action) << c.line;
        EXPECT_EQ(outcome.record, c.record) << c.line;
    }
}

// A stdout line is forwarded only when it is exactly one JSON value, and then
// as the host's own compact JSON of that value, so the page's parse can never
// fail on it; everything else is the "warn" record.
TEST(LineRecords, OnlyStrictJsonGoesOnAndAsTheHostsOwnText) {
    using nlohmann::json;
    auto warn = [](const std::string& line) {
        return json({{"v", 1}, {"type", "log"}, {"level", "warn"}, {"message", line}}).dump();
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {bom + R"({"type":"hello"})", warn(bom + R"({"type":"hello"})")},
        {bom, warn(bom)},
        {std::string("{}\0", 3), warn(std::string("{}\0", 3))},
        {std::string("[\0]", 3), warn(std::string("[\0]", 3))},
        {std::string("1\0 2", 4), warn(std::string("1\0 2", 4))},
        {R"("\ud800")", warn(R"("\ud800")")},
        {R"(["\udc00x"])", warn(R"(["\udc00x"])")},
        {R"({ "b" : [1, 2.5, true] , "a" : null })", R"({"a":null,"b":[1,2.5,true]})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"("\u2028\u2029")", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
        {"[\"\xE2\x80\xA8\"]", "[\"\xE2\x80\xA8\"]"},
        {"[1,\xE2\x80\xA8 2]", warn("[1,\xE2\x80\xA8 2]")},  // not JSON white space
        {R"("\ud83d\ude00\u0000\/")", "\"\xF0\x9F\x98\x80\\u0000/\""},
        {"1E2", "100.0"},
    };
    for (const auto& [line, record] : cases) {
        LineOutcome outcome = record_for_line(line, StreamKind::Stdout);
        EXPECT_EQ(outcome.action, LineAction::Send) << line;
        EXPECT_EQ(outcome.record, record) << line;
        EXPECT_TRUE(oracle::is_strict_json(outcome.record)) << outcome.record;
    }
}

TEST(LineSplitter, JoinsLinesAcrossChunksAndDropsCrLf) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"a\nb\n"}, {"a", "b"}},
        {{"a\r\nb"}, {"a", "b"}},  // last line without LF
        {{"lo", "ng li", "ne\r", "\nnext\n"}, {"long line", "next"}},
        {{"\n\n"}, {"", ""}},
        {{"cr\rinside\n"}, {"cr\rinside"}},  // only a CR before the LF goes
        {{"", "x", "", "\n"}, {"x"}},
    };
    for (const Case& c : cases) {
        LineSplitter splitter;
        std::vector<std::string> got;
        auto collect = [&](std::string_view line) {
            got.emplace_back(line);
            return true;
        };
        for (const std::string& chunk : c.chunks) ASSERT_TRUE(splitter.feed(chunk, collect));
        ASSERT_TRUE(splitter.finish(collect));
        EXPECT_EQ(got, c.lines);
    }
}

TEST(LineSplitter, StopsWhenTheConsumerSaysSo) {
    LineSplitter splitter;
    std::vector<std::string> got;
    bool fed = splitter.feed("one\ntwo\nthree\n", [&](std::string_view line) {
        got.emplace_back(line);
        return line != "two";
    });
    EXPECT_FALSE(fed);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace kelo

// libFuzzer target: arbitrary bytes through the line splitter, the UTF-8
// check, trimming and the JSON step, as both output streams. The first byte
// picks the read size, so lines are cut across reads in every way.
//
// Checks: every record is valid JSON; a stdout record is either the trimmed
// line itself or a log record carrying it; nothing is forwarded after the
// first line that is not UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine_output.hpp"
#include "text.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void run(std::string_view input, std::size_t read_size, kelo::StreamKind kind) {
    kelo::LineSplitter splitter;
    bool stopped = false;
    auto on_line = [&](std::string_view line) {
        check(!stopped);
        check(line.find('\n') == std::string_view::npos);
        kelo::LineOutcome outcome = kelo::record_for_line(line, kind);
        if (outcome.action == kelo::LineAction::Stop) {
            check(!kelo::is_valid_utf8(line));
            stopped = true;
            return false;
        }
        const std::string_view trimmed = kelo::trim_unicode_whitespace(line);
        if (outcome.action == kelo::LineAction::Skip) {
            check(trimmed.empty());
            return true;
        }
        check(nlohmann::json::accept(outcome.record));
        if (outcome.record != trimmed) {
            nlohmann::json record = nlohmann::json::parse(outcome.record);
            check(record.at("type") == "log");
            check(record.at("message").get<std::string>() == trimmed);
            check(record.at("level") == (kind == kelo::StreamKind::Stdout ? "warn" : "info"));
        } else {
            check(kind == kelo::StreamKind::Stdout);
        }
        return true;
    };
    while (!input.empty()) {
        std::string_view chunk = input.substr(0, read_size);
        input.remove_prefix(chunk.size());
        if (!splitter.feed(chunk, on_line)) return;
    }
    (void)splitter.finish(on_line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t read_size = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    run(input, read_size, kelo::StreamKind::Stdout);
    run(input, read_size, kelo::StreamKind::Stderr);
    return 0;
}

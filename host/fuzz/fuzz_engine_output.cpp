// libFuzzer target: arbitrary bytes through the line splitter, the UTF-8
// check, trimming and the JSON step, as both output streams. The first byte
// picks the read size, so lines are cut across reads in every way.
//
// Checks, against strict_json.hpp (a recognizer of our own written from the
// grammar, independent of the JSON library under test): every record is
// strictly one JSON value, so the page's batch parse cannot fail on it; a
// stdout line goes on as a value exactly when the recognizer accepts it,
// otherwise as the "warn" record carrying it; nothing is forwarded after the
// first line that is not UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine_output.hpp"
#include "strict_json.hpp"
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
        check(kelo::oracle::is_strict_json(outcome.record));
        const std::string log =
            kelo::make_log_record(kind == kelo::StreamKind::Stdout ? "warn" : "info", trimmed);
        if (kind == kelo::StreamKind::Stderr || !kelo::oracle::is_strict_json(trimmed)) {
            check(outcome.record == log);
        } else {
            // The value itself, in the host's own text: never the log record.
            check(outcome.record != log);
            check(nlohmann::json::parse(outcome.record) == nlohmann::json::parse(trimmed));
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

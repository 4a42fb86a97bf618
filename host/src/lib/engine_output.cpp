#include "engine_output.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "json_text.hpp"
#include "text.hpp"

namespace kelo {

std::string make_log_record(std::string_view level, std::string_view message) {
    // nlohmann objects keep their members in ascending name order.
    nlohmann::json record = {{"v", 1}, {"type", "log"}, {"level", level}, {"message", message}};
    return record.dump();
}

LineOutcome record_for_line(std::string_view line, StreamKind kind) {
    if (!is_valid_utf8(line)) return {LineAction::Stop, {}};
    std::string_view trimmed = trim_unicode_whitespace(line);
    if (trimmed.empty()) return {LineAction::Skip, {}};
    if (kind == StreamKind::Stderr) return {LineAction::Send, make_log_record("info", trimmed)};
    // What the page gets is always our own writer's text of the parsed value:
    // no byte of the engine's line can break the batch it travels in.
    Result<nlohmann::json> value = parse_json_value(trimmed);
    if (value.ok()) return {LineAction::Send, value.value().dump()};
    return {LineAction::Send, make_log_record("warn", trimmed)};
}

void forward_stream(PipeReader& reader, StreamKind kind, RecordSink& sink) {
    LineSplitter splitter;
    auto on_line = [&](std::string_view line) {
        LineOutcome outcome = record_for_line(line, kind);
        if (outcome.action == LineAction::Stop) return false;
        if (outcome.action == LineAction::Send) sink.send(std::move(outcome.record));
        return true;
    };
    std::array<char, kReadBufferSize> buffer;
    for (;;) {
        ReadResult got = reader.read(buffer);
        if (got.error) return;
        if (got.bytes == 0) {
            (void)splitter.finish(on_line);
            return;
        }
        if (!splitter.feed(std::string_view(buffer.data(), got.bytes), on_line)) return;
    }
}

}  // namespace kelo

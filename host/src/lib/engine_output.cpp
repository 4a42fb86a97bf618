#include "engine_output.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "text.hpp"

namespace kelo {

namespace {

// Accepts every token and only counts nesting; builds nothing.
class DepthCounter {
  public:
    using json = nlohmann::json;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t&) { return true; }
    bool string(json::string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool key(json::string_t&) { return true; }
    bool start_object(std::size_t) { return ++depth_ <= kMaxJsonDepth; }
    bool start_array(std::size_t) { return ++depth_ <= kMaxJsonDepth; }
    bool end_object() { return --depth_ >= 0; }
    bool end_array() { return --depth_ >= 0; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    int depth_ = 0;
};

}  // namespace

bool is_forwardable_json(std::string_view text) {
    DepthCounter counter;
    return nlohmann::json::sax_parse(text.begin(), text.end(), &counter,
                                     nlohmann::json::input_format_t::json, /*strict=*/true);
}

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
    // A value that parses goes on as its own text: the page parses the same
    // value from it (JSON.parse keeps the last of duplicate members, as we would).
    if (is_forwardable_json(trimmed)) return {LineAction::Send, std::string(trimmed)};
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

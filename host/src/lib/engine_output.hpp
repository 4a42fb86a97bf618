#pragma once
// Turning the engine's output streams into records for the page: line
// splitting, the UTF-8 check, trimming and the JSON step.

#include <cstddef>
#include <string>
#include <string_view>

#include "pipe.hpp"

namespace kelo {

enum class StreamKind {
    Stdout,  // JSON values pass on; other lines become "warn" log records
    Stderr,  // every line becomes an "info" log record
};

// Where records go: the page's channel. Implementations are thread-safe and
// ignore delivery failures (the page may have gone).
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // `json` is one complete JSON value in compact text.
    virtual void send(std::string json) = 0;
};

inline constexpr std::size_t kReadBufferSize = 8 * 1024;

// {"level":…,"message":…,"type":"log","v":1}
[[nodiscard]] std::string make_log_record(std::string_view level, std::string_view message);

enum class LineAction { Skip, Send, Stop };

struct LineOutcome {
    LineAction action = LineAction::Skip;
    std::string record;  // for Send
};

// One line without its line feed (a carriage return before it already removed).
// A stdout line that parse_json_value (json_text.hpp) accepts is sent as the
// host's own compact JSON of that value, never as the engine's bytes.
[[nodiscard]] LineOutcome record_for_line(std::string_view line, StreamKind kind);

// Splits a byte stream into lines across reads. A line ends at LF; LF and a CR
// just before it are dropped. No limit on line length.
class LineSplitter {
  public:
    // Calls on_line(std::string_view) for each complete line; stops early and
    // returns false when on_line returns false.
    template <class OnLine>
    bool feed(std::string_view chunk, OnLine&& on_line);
    // Delivers a last line that had no line feed.
    template <class OnLine>
    bool finish(OnLine&& on_line);

  private:
    static std::string_view without_cr(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }
    std::string pending_;
};

template <class OnLine>
bool LineSplitter::feed(std::string_view chunk, OnLine&& on_line) {
    while (!chunk.empty()) {
        std::size_t lf = chunk.find('\n');
        if (lf == std::string_view::npos) {
            pending_.append(chunk);
            return true;
        }
        bool go_on;
        if (pending_.empty()) {
            go_on = on_line(without_cr(chunk.substr(0, lf)));
        } else {
            pending_.append(chunk.substr(0, lf));
            go_on = on_line(without_cr(pending_));
            pending_.clear();
        }
        if (!go_on) return false;
        chunk.remove_prefix(lf + 1);
    }
    return true;
}

template <class OnLine>
bool LineSplitter::finish(OnLine&& on_line) {
    if (pending_.empty()) return true;
    std::string last = std::move(pending_);
    pending_.clear();
    return on_line(std::string_view(last));
}

// Reads a stream to its end through an 8 KiB buffer and sends its records.
// Stops early on a read error or a line that is not UTF-8; the caller then
// closes the pipe end (destroys the reader) at once.
void forward_stream(PipeReader& reader, StreamKind kind, RecordSink& sink);

}  // namespace kelo

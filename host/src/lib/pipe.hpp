#pragma once
// Host ends of the pipes to a child process. Each backend wraps its native
// handle; destroying an end closes it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace kelo {

struct ReadResult {
    std::size_t bytes = 0;             // 0 with no error: end of stream
    std::optional<std::string> error;  // the system's error text
};

class PipeReader {
  public:
    virtual ~PipeReader() = default;
    // Blocks until some bytes, the end of the stream or an error; retries
    // interrupted reads.
    [[nodiscard]] virtual ReadResult read(std::span<char> buffer) = 0;
};

class PipeWriter {
  public:
    virtual ~PipeWriter() = default;
    // Writes every byte, retrying interrupted writes. Returns the system's
    // error text on failure, "failed to write whole buffer" when a write
    // accepted no bytes.
    [[nodiscard]] virtual std::optional<std::string> write_all(std::span<const char> bytes) = 0;
};

}  // namespace kelo

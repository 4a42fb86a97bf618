// Where the engine reads its release from: the release folder shipped beside it, or a web
// server that serves one (a release is plain static files). A transport does one attempt of
// one file; the retries and what to keep between attempts are the callers'.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "protocol/control.hpp"
#include "protocol/vocabulary.hpp"

namespace kelo {

struct TransferSettings {
    std::int64_t bytesPerSecond = 0;  // 0: as fast as it comes
    std::chrono::milliseconds stall{std::chrono::seconds(30)};
    std::chrono::milliseconds firstRetryDelay{500};
    int retries = 5;  // attempts after the first that may fail before a download gives up
    // Metadata files are small: all the attempts at one get this long, then the source is
    // taken for unreachable (hello shows the kept catalogue).
    std::chrono::milliseconds metadataDeadline{std::chrono::seconds(15)};
    // Fewer bytes than this per second over a whole stall period is a stall too: a sender
    // that drips a byte now and then must not hold the engine for as long as it likes.
    std::int64_t minimumRate = 1024;
    // How long a run keeps trying a source it cannot connect to, with growing pauses,
    // before the download fails with NETWORK_UNAVAILABLE.
    std::chrono::milliseconds networkWait{std::chrono::minutes(3)};
    // Development builds only: the app whose package download stops after its first bytes
    // until the app or the run is cancelled (KELO_ENGINE_HOLD), so that a test's cancel lands
    // during a download however fast or slow the machine is. Empty: none.
    std::string heldApp;
};

// Receives the body of one attempt. Either callback may stop the transfer by returning
// false (then the attempt ends as Stopped).
class TransferSink {
  public:
    virtual ~TransferSink() = default;
    // The body starts at byte `start` of the file (0 when the whole file comes);
    // `validator` names this version of the file (an ETag or a date; empty if none).
    [[nodiscard]] virtual bool begin(std::int64_t start, const std::string& validator) = 0;
    [[nodiscard]] virtual bool write(const char* data, std::size_t size) = 0;
    // Called between reads, at least ten times a second, also while no byte comes.
    virtual void idle() {}
};

struct TransferRequest {
    std::string path;         // relative to the release's root, or absolute for a folder
    std::int64_t offset = 0;  // ask for the file from this byte on
    std::string validator;    // resume only if the file is still this version
    std::string app;          // whose cancel stops the transfer ("" for a run's cancel-all)
    // The attempt ends as TimedOut at this moment, whatever still comes.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

enum class TransferEnd {
    Complete,     // the body ended where the server said it would
    Stopped,      // the sink said stop (or a cancel came)
    NotFound,     // 404, or no such file
    Unreachable,  // connection refused, no route, no such host: nothing was received
    Cut,          // reset, cut short, stalled: worth another try
    ServerError,  // 5xx: worth another try
    BadRange,     // a partial body that does not start where it was asked to
    Refused,      // another 4xx, or an unreadable file: another try will not help
    Untrusted,    // a redirect to another origin, or a certificate that does not check out
    TimedOut,     // the request's deadline passed before the whole answer came
};

struct TransferResult {
    TransferEnd end = TransferEnd::Refused;
    std::string why;  // for the log
};

class Source {
  public:
    virtual ~Source() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    // The release as a web server would see it; false for a folder.
    [[nodiscard]] virtual bool is_remote() const = 0;
    [[nodiscard]] virtual TransferResult transfer(const TransferRequest& request,
                                                  TransferSink& sink, CancelState& cancel) = 0;
};

struct SourceError {
    ErrorCode errorCode = ErrorCode::UntrustedSource;
    std::string message;
};

// A folder path, an https:// address, or an http:// address of this computer (loopback):
// plain http to anywhere else could be changed on the way, so it is refused.
[[nodiscard]] std::variant<std::unique_ptr<Source>, SourceError> open_source(
    const std::string& spec, const TransferSettings& settings);

// Fetches a small file whole, retrying cuts and server errors. On success `body` holds it;
// a file larger than `limit` ends as Refused.
[[nodiscard]] TransferResult fetch_small_file(Source& source, const std::string& path,
                                              std::size_t limit, const TransferSettings& settings,
                                              CancelState& cancel, std::string& body);

}  // namespace kelo

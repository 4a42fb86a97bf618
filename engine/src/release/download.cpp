#include "release/download.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "build_kind.hpp"
#include "disk/durable_file.hpp"
#include "disk/log.hpp"
#include "platform/platform.hpp"
#include "protocol/bounded_json.hpp"
#include "release/sha256.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How often the length known good is written down while bytes stream in.
constexpr auto kCheckpointInterval = std::chrono::seconds(2);
// An attempt that brought this much counts as progress: the retry budget starts afresh.
constexpr std::int64_t kProgressBytes = 1 << 20;
constexpr auto kLongestRetryDelay = std::chrono::seconds(8);
// How often a held download reports its bytes while it waits for the cancel.
constexpr auto kHeldReport = std::chrono::milliseconds(200);

enum class Hold { None, AfterFirstBytes };

// Relative to the cache folder and never through a link: a link or anything else that is
// not a file, planted under the part's name, goes, and the download starts afresh.
FileHandle open_part(const PackageDownload& request, std::error_code& ec) {
    auto file = request.cache.open_file(request.part, FileOpen::ReadWrite, ec);
    if (file.is_open() ||
        (ec != std::errc::too_many_symbolic_link_levels && ec != std::errc::not_supported))
        return file;
    log::warn(request.app + ": " + request.part + " is not a file; removed");
    std::ignore = request.cache.remove_file(request.part);
    std::ignore = request.cache.remove_file(resume_record_of(fs::path(request.part)).string());
    return request.cache.open_file(request.part, FileOpen::ReadWrite, ec);
}

// The part file, its hash so far and its resume record.
class PartFile final : public TransferSink {
  public:
    PartFile(const PackageDownload& request, CancelState& cancel, const DownloadEvents& events,
             Hold hold)
        : request_(request),
          record_(resume_record_of(request.cache.path() / request.part)),
          cancel_(cancel),
          events_(events),
          fd_(open_part(request, openError_)),
          sha_(std::make_unique<BackgroundSha256>()),
          hold_(hold) {}

    [[nodiscard]] bool is_open() const { return fd_.is_open(); }
    [[nodiscard]] const std::error_code& open_error() const { return openError_; }
    // The file itself, for what reads it next; the part is done with.
    [[nodiscard]] FileHandle release_file() { return std::move(fd_); }
    [[nodiscard]] std::int64_t offset() const { return offset_; }
    [[nodiscard]] const std::string& validator() const { return validator_; }
    [[nodiscard]] bool save_failed() const { return saveFailed_; }
    [[nodiscard]] bool disk_full() const { return diskFull_; }
    [[nodiscard]] bool is_whole() const { return offset_ == request_.size; }

    // Takes up what a stopped engine left: the bytes its record vouches for, hashed again.
    void resume() {
        const auto saved = read_bounded_json(record_, 4096).value;
        std::int64_t verified = 0;
        // A record of another shape (damaged, or not ours) vouches for nothing.
        if (saved.is_object() && text_member(saved, "sha256") == request_.sha256 &&
            integer_member(saved, "size") == request_.size)
            verified = integer_member(saved, "verified").value_or(0);
        if (verified <= 0 || verified > request_.size || fd_.size().value_or(0) < verified ||
            !rehash(verified)) {
            restart();
            return;
        }
        validator_ = text_member(saved, "validator").value_or("");
        log::info(request_.app + ": resuming the download at byte " + std::to_string(verified));
    }

    // Back to an empty file.
    void restart() {
        offset_ = 0;
        recorded_ = -1;
        validator_.clear();
        sha_ = std::make_unique<BackgroundSha256>();
        if (!fd_.resize(0)) saveFailed_ = true;
    }

    bool begin(std::int64_t start, const std::string& validator) override {
        if (start != offset_) {
            if (offset_ > 0)
                log::info(request_.app + ": the package changed on the server; starting again");
            restart();
            if (start != 0 || saveFailed_) return false;
        }
        validator_ = validator;
        return true;
    }

    bool write(const char* data, std::size_t size) override {
        if (cancel_.is_cancelled(request_.app)) return false;
        // Never more than the signed length: an endless body cannot fill the disk.
        const auto take = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(size), request_.size - offset_));
        if (const auto error = fd_.write_at(data, take, offset_)) {
            log::error("cannot save " + request_.part + ": " + error.message());
            saveFailed_ = true;
            diskFull_ = platform::is_out_of_space(error.value());
            return false;
        }
        sha_->update(std::string_view(data, take));
        offset_ += static_cast<std::int64_t>(take);
        if (events_.progress) events_.progress(offset_, request_.size);
        if (Clock::now() - lastCheckpoint_ >= kCheckpointInterval) checkpoint();
        if (hold_ == Hold::AfterFirstBytes) {
            hold_until_cancelled();
            return false;
        }
        return offset_ < request_.size;
    }

    // Bytes that came just before a pause in the stream are shown while it lasts, and
    // written down as when they stream: an engine stopped during a stall keeps them.
    void idle() override {
        if (events_.progress) events_.progress(offset_, request_.size);
        if (offset_ != recorded_ && Clock::now() - lastCheckpoint_ >= kCheckpointInterval)
            checkpoint();
    }

    // Writes down the length known good: the bytes first, then the record that vouches.
    void checkpoint() {
        lastCheckpoint_ = Clock::now();
        // Without a validator a resume could mix two versions of the file.
        if (validator_.empty() || saveFailed_ || offset_ == 0) return;
        if (fd_.sync_data()) return;
        try {
            replace_file_durably(record_, nlohmann::json{{"sha256", request_.sha256},
                                                         {"size", request_.size},
                                                         {"validator", validator_},
                                                         {"verified", offset_}}
                                              .dump());
            recorded_ = offset_;
        } catch (const std::system_error& e) {
            log::warn(request_.app + ": cannot write the resume record: " + e.what());
        }
    }

    // After a failure of the network: what was written down stays for the next try.
    void keep_for_later() {
        if (offset_ > 0) checkpoint();
        // A record is written only with a validator; without one nothing can be resumed.
        std::error_code ec;
        if (offset_ == 0 || !fs::exists(record_, ec)) discard();
    }

    [[nodiscard]] std::string digest() { return sha_->hex_digest(); }

    void forget_record() const {
        std::error_code ec;
        fs::remove(record_, ec);
    }

    void discard() const {
        forget_record();
        std::ignore = request_.cache.remove_file(request_.part);
    }

  private:
    // The bytes so far stay on show (and are written down) while the download waits.
    void hold_until_cancelled() {
        hold_ = Hold::None;
        log::info(request_.app + ": the download is held after its first bytes until cancelled");
        while (!cancel_.wait_for_cancel(request_.app, kHeldReport)) idle();
    }

    bool rehash(std::int64_t length) {
        std::vector<char> buffer(1 << 20);
        std::int64_t done = 0;
        while (done < length) {
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), length - done));
            const auto n = fd_.read_at(buffer.data(), want, done);
            if (n <= 0) return false;
            sha_->update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            done += n;
        }
        if (!fd_.resize(length)) return false;
        offset_ = length;
        return true;
    }

    const PackageDownload& request_;
    fs::path record_;
    CancelState& cancel_;
    const DownloadEvents& events_;
    std::error_code openError_;
    FileHandle fd_;
    std::unique_ptr<BackgroundSha256> sha_;
    std::int64_t offset_ = 0;
    std::int64_t recorded_ = -1;  // the length the resume record vouches for
    std::string validator_;
    bool saveFailed_ = false;
    bool diskFull_ = false;
    Clock::time_point lastCheckpoint_ = Clock::now();
    Hold hold_;
};

DownloadResult failure(ErrorCode code, std::string why) {
    return {DownloadOutcome::Failed, code, std::move(why), {}};
}

std::optional<std::int64_t> positive_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    const std::string_view value(text);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size() || number <= 0) {
        log::warn(std::string(name) + " is not a positive whole number; using the default");
        return std::nullopt;
    }
    return number;
}

}  // namespace

fs::path resume_record_of(const fs::path& part) {
    auto record = part;
    record += ".resume";
    return record;
}

DownloadResult download_package(Source& source, const PackageDownload& request,
                                const TransferSettings& settings, CancelState& cancel,
                                const DownloadEvents& events) {
    PartFile part(request, cancel, events,
                  settings.heldApp == request.app ? Hold::AfterFirstBytes : Hold::None);
    if (!part.is_open())
        return failure(ErrorCode::FileSaveFailed, "cannot create " + request.part + " in " +
                                                      request.cache.path().string() + ": " +
                                                      part.open_error().message());
    part.resume();
    if (events.progress) events.progress(part.offset(), request.size);
    int failures = 0;
    int retries = 0;
    auto delay = settings.firstRetryDelay;
    // Progress is what is kept: a server that sends the same first megabyte again and again
    // brings bytes but no progress.
    std::int64_t kept = part.offset();
    bool waiting_for_network = false;
    auto unreachable_since = Clock::now();
    while (!part.is_whole()) {
        const auto before = part.offset();
        const auto validator = before > 0 ? part.validator() : std::string{};
        const auto result =
            source.transfer({request.path, before, validator, request.app, {}}, part, cancel);
        if (cancel.is_cancelled(request.app)) {
            part.discard();
            return {DownloadOutcome::Cancelled, ErrorCode::DownloadFailed, "cancelled", {}};
        }
        if (part.save_failed()) {
            part.discard();
            if (part.disk_full()) return failure(ErrorCode::DiskSpace, "the disk is full");
            return failure(ErrorCode::FileSaveFailed, "the download could not be saved");
        }
        if (part.is_whole()) break;
        std::string why = result.why;
        switch (result.end) {
            case TransferEnd::NotFound:
                part.discard();
                return failure(ErrorCode::PackageNotFound, why);
            case TransferEnd::Untrusted:
                part.discard();
                return failure(ErrorCode::UntrustedSource, why);
            case TransferEnd::Refused:
                part.keep_for_later();
                return failure(ErrorCode::DownloadFailed, why);
            case TransferEnd::Unreachable: {
                // The network may come back (a cable, a Wi-Fi, a server restarting): tried
                // again for a while, as retries that use none of the budget for failures,
                // and then the download goes on from where it was.
                const auto now = Clock::now();
                if (!waiting_for_network) unreachable_since = now;
                waiting_for_network = true;
                if (now - unreachable_since >= settings.networkWait) {
                    part.keep_for_later();
                    return failure(ErrorCode::NetworkUnavailable, why);
                }
                log::warn(request.app + ": waiting for the network (" + why + ")");
                if (events.retrying) events.retrying(++retries, part.offset(), why);
                if (cancel.wait_for_cancel(request.app, delay)) {
                    part.discard();
                    return {DownloadOutcome::Cancelled, ErrorCode::DownloadFailed, "cancelled", {}};
                }
                delay = std::min<std::chrono::milliseconds>(delay * 2, kLongestRetryDelay);
                continue;
            }
            case TransferEnd::BadRange:
                // A server that answers a range with other bytes cannot be resumed from.
                part.restart();
                break;
            case TransferEnd::Complete:
                // A file in a folder does not grow on a second look.
                if (!source.is_remote()) {
                    part.discard();
                    return failure(ErrorCode::VerifyFailed,
                                   "the package is shorter than its signed length");
                }
                [[fallthrough]];
            case TransferEnd::Stopped:
                why = "the body ended at byte " + std::to_string(part.offset()) + " of " +
                      std::to_string(request.size);
                break;
            case TransferEnd::Cut:
            case TransferEnd::ServerError:
            case TransferEnd::TimedOut:
                break;
        }
        waiting_for_network = false;
        if (part.offset() >= kept + kProgressBytes) failures = 0;
        kept = std::max(kept, part.offset());
        part.checkpoint();
        if (++failures > settings.retries) {
            part.keep_for_later();
            return failure(ErrorCode::DownloadFailed,
                           "gave up after " + std::to_string(failures) + " tries: " + why);
        }
        log::warn(request.app + ": retrying the download (" + why + ")");
        if (events.retrying) events.retrying(++retries, part.offset(), why);
        if (cancel.wait_for_cancel(request.app, delay)) {
            part.discard();
            return {DownloadOutcome::Cancelled, ErrorCode::DownloadFailed, "cancelled", {}};
        }
        delay = std::min<std::chrono::milliseconds>(delay * 2, kLongestRetryDelay);
    }
    // Hashed while it streamed in: no second read.
    if (part.digest() != request.sha256) {
        part.discard();
        return failure(ErrorCode::VerifyFailed,
                       "the download does not match the catalogue's checksum");
    }
    part.forget_record();
    return {DownloadOutcome::Completed, {}, {}, part.release_file()};
}

TransferSettings transfer_settings_from_environment(bool remote) {
    TransferSettings settings;
    // The release folder is copied at a pace a person can follow; a server sets its own.
    settings.bytesPerSecond =
        positive_from_environment("KELO_ENGINE_RATE").value_or(remote ? 0 : kDefaultBytesPerSecond);
    if (const auto stall = positive_from_environment("KELO_ENGINE_STALL_SECONDS"))
        settings.stall = std::chrono::seconds(*stall);
    if (const auto delay = positive_from_environment("KELO_ENGINE_RETRY_DELAY_MS"))
        settings.firstRetryDelay = std::chrono::milliseconds(*delay);
    if (const auto deadline = positive_from_environment("KELO_ENGINE_METADATA_SECONDS"))
        settings.metadataDeadline = std::chrono::seconds(*deadline);
    if (const auto wait = positive_from_environment("KELO_ENGINE_NETWORK_WAIT_SECONDS"))
        settings.networkWait = std::chrono::seconds(*wait);
    if (const char* held = std::getenv("KELO_ENGINE_HOLD"); held != nullptr && *held != '\0') {
        // A shipped engine must never stop a user's download for a variable left set.
        if (build::is_development())
            settings.heldApp = held;
        else
            log::warn("KELO_ENGINE_HOLD is ignored: only a development build honours it");
    }
    return settings;
}

}  // namespace kelo

// Signed release metadata. A root document names the keys trusted to sign the root itself
// and the catalogue, with a version and an expiry date; the catalogue (each app's version,
// package length and SHA-256) is signed by the catalogue keys, versioned and expiring.
//
// The engine ships the root it trusts. A newer root is taken only when signed both by the
// root it replaces and by its own keys, one version at a time; a catalogue older than the
// newest verified one is refused (rollback); the newest verified metadata is kept in the
// data folder and used when the source cannot be reached.
#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk/paths.hpp"
#include "protocol/control.hpp"
#include "protocol/vocabulary.hpp"
#include "release/catalog.hpp"
#include "release/source.hpp"

namespace kelo {

// Why metadata was refused: METADATA_INVALID (unreadable or of the wrong shape),
// SIGNATURE_FAILED (not signed as its root requires) or METADATA_EXPIRED (the freshness
// document is past its time: the release is stale, perhaps replayed).
class MetadataError : public std::runtime_error {
  public:
    MetadataError(ErrorCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    [[nodiscard]] ErrorCode code() const { return code_; }

  private:
    ErrorCode code_;
};

struct SigningRole {
    std::vector<std::string> keyIds;
    int threshold = 1;
};

struct RootDocument {
    std::int64_t version = 0;
    std::string expires;
    std::map<std::string, std::string> keys;  // key id -> public key (hex)
    SigningRole root;
    SigningRole catalog;
    nlohmann::json envelope;  // {"signed": …, "signatures": […]} as verified
};

struct SignedCatalog {
    std::int64_t version = 0;
    std::string expires;  // "YYYY-MM-DDTHH:MM:SSZ"
    Catalog catalog;
    std::optional<std::string> movedTo;  // a signed notice that the release has moved
    std::string downloadUrl;             // where a current installer is
    nlohmann::json envelope;
};

// The freshness document (timestamp.json): short-lived, signed by the catalogue keys, naming
// the current catalogue by version and SHA-256.
struct TimestampDocument {
    std::int64_t version = 0;
    std::string expires;
    std::int64_t catalogVersion = 0;
    std::string catalogSha256;
    nlohmann::json envelope;
};

// Reads a root without checking who signed it (the shipped one is trusted as it is).
[[nodiscard]] RootDocument parse_root(const nlohmann::json& envelope);
// A successor of `trusted`: the next version, signed by the old root keys and its own.
[[nodiscard]] RootDocument verify_next_root(const RootDocument& trusted,
                                            const nlohmann::json& envelope);
[[nodiscard]] SignedCatalog verify_catalog(const RootDocument& root,
                                           const nlohmann::json& envelope);
// Its expiry is the caller's to judge.
[[nodiscard]] TimestampDocument verify_timestamp(const RootDocument& root,
                                                 const nlohmann::json& envelope);

// "YYYY-MM-DDTHH:MM:SSZ" or "YYYY-MM-DD" (midnight UTC) as seconds since 1970.
[[nodiscard]] std::optional<std::time_t> parse_utc_time(const std::string& text);
[[nodiscard]] std::string format_utc_time(std::time_t when);

// The release an engine works from, for this one process.
struct Release {
    std::optional<Catalog> catalog;  // to show: fresh, or the last verified one
    std::string why;                 // for the log
    bool offline = false;            // the catalogue is the last verified one
    nlohmann::json retired;          // the retirement notice, or null
    // Why runs cannot download now; nothing when they can.
    std::optional<ErrorCode> errorCode;
};

struct TrustFiles {
    std::filesystem::path shippedRoot;  // beside the engine
    std::filesystem::path folder;       // in the data folder: the newest verified metadata
};

// Fetches, verifies and keeps the release's metadata: newer roots, then the catalogue.
[[nodiscard]] Release load_release(Source& source, const TrustFiles& trust,
                                   const TransferSettings& settings, CancelState& cancel);

}  // namespace kelo

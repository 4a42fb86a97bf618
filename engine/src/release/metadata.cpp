/*
 * Turns JSON from the disk and from a source into a release the engine may act on. load_release
 * starts at the shipped root, climbs through kept and then fetched roots with verify_next_root,
 * and uses the root it ends on to check first the freshness document and then the catalogue. The
 * verify functions throw MetadataError; load_release catches it and answers with an error code
 * plus the last verified catalogue, if there is one. What passes is kept in the data folder, where
 * it gives the next run its fallback and the versions to compare with.
 */
#include "release/metadata.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "disk/durable_file.hpp"
#include "disk/log.hpp"
#include "platform/platform.hpp"
#include "protocol/bounded_json.hpp"
#include "release/sha256.hpp"
#include "release/signing.hpp"

namespace kelo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Caps on a fetched body: 1 MiB for a root or the freshness document, 16 MiB for the catalogue.
// The larger one also bounds whatever is read back from the data folder.
constexpr std::size_t kRootLimit = 1 << 20;
constexpr std::size_t kCatalogLimit = 16 << 20;

[[noreturn]] void invalid(const std::string& message) {
    throw MetadataError(ErrorCode::MetadataInvalid, message);
}

// Returns a reference into `envelope`, which has to outlive it. The type check is what tells a
// catalogue from a freshness document: both are signed by the catalogue keys, so a signature alone
// would let one pass for the other.
const Json& signed_part(const Json& envelope, const std::string& what, const char* type) {
    if (!envelope.is_object()) invalid(what + " is not a JSON object");
    const auto it = envelope.find("signed");
    if (it == envelope.end() || !it->is_object()) invalid(what + " has no \"signed\" object");
    if (text_member(*it, "type") != type) invalid(what + " is not of type \"" + type + "\"");
    return *it;
}

// The cap at INT64_MAX keeps the final cast from turning a huge version negative, which would
// upset the older-or-newer comparisons. A missing version and version 0 are refused alike.
std::int64_t version_of(const Json& signed_doc, const std::string& what) {
    const auto it = signed_doc.find("version");
    const auto version = it == signed_doc.end()
                             ? std::nullopt
                             : bounded_unsigned(*it, static_cast<std::uint64_t>(INT64_MAX));
    if (!version || *version < 1) invalid(what + ": \"version\" must be a whole number from 1");
    return static_cast<std::int64_t>(*version);
}

// Checks the form and leaves the clock alone, so an expired document still passes here. The text
// handed on is known to parse, which later comparisons of expiry times build on.
std::string expiry_of(const Json& signed_doc, const std::string& what) {
    const auto it = signed_doc.find("expires");
    if (it == signed_doc.end() || !it->is_string() || !parse_utc_time(it->get<std::string>()))
        invalid(what + ": \"expires\" must be a UTC time like 2030-01-31T00:00:00Z");
    return it->get<std::string>();
}

// Each listed id has to be in `keys`, which lets require_signatures look keys up with at() and no
// further test. The root's keys must therefore be read before its roles.
SigningRole role_of(const Json& roles, const char* name,
                    const std::map<std::string, std::string>& keys) {
    const auto it = roles.find(name);
    if (it == roles.end() || !it->is_object())
        invalid(std::string("root: no role \"") + name + "\"");
    SigningRole role;
    const auto ids = it->find("keyids");
    const auto threshold = it->find("threshold");
    // Read as the unsigned number it is: 2^32 + 1 is not 1.
    if (ids == it->end() || !ids->is_array() || threshold == it->end())
        invalid(std::string("root: role \"") + name + "\" needs \"keyids\" and \"threshold\"");
    for (const auto& id : *ids) {
        if (!id.is_string() || keys.count(id.get<std::string>()) == 0)
            invalid(std::string("root: role \"") + name + "\" names an unknown key");
        role.keyIds.push_back(id.get<std::string>());
    }
    // The bound is the number of listed ids: with three ids a threshold of 1, 2 or 3 passes, while
    // 0 and 4 are refused. An empty list gives a bound of 0, so no threshold fits it and the role
    // is refused.
    const auto wanted = bounded_unsigned(*threshold, role.keyIds.size());
    if (!wanted || *wanted < 1)
        invalid(std::string("root: role \"") + name + "\" has an impossible threshold");
    role.threshold = static_cast<int>(*wanted);
    return role;
}

// Throws SIGNATURE_FAILED unless at least `role.threshold` of the role's keys signed.
void require_signatures(const Json& envelope, const RootDocument& root, const SigningRole& role,
                        const std::string& what) {
    const auto signatures = envelope.find("signatures");
    if (signatures == envelope.end() || !signatures->is_array())
        throw MetadataError(ErrorCode::SignatureFailed, what + " carries no signatures");
    // The signatures cover the canonical form of "signed", not the bytes as fetched, so an
    // envelope written out again with other spacing still verifies. Callers have run signed_part,
    // so the member is there.
    const auto bytes = canonical_bytes(envelope.at("signed"));
    // A set, so that a key counts once however often it signed. With a threshold of 2, two good
    // signatures by the same key leave one id here and the document is refused.
    std::set<std::string> good;
    for (const auto& signature : *signatures) {
        if (!signature.is_object()) continue;
        const auto id = text_member(signature, "keyid");
        const auto sig = text_member(signature, "sig");
        if (!id || !sig) continue;
        if (std::find(role.keyIds.begin(), role.keyIds.end(), *id) == role.keyIds.end()) continue;
        if (verify_signature(root.keys.at(*id), bytes, *sig)) good.insert(*id);
    }
    if (static_cast<int>(good.size()) < role.threshold)
        throw MetadataError(ErrorCode::SignatureFailed,
                            what + " is not signed by the keys its root names");
}

// The shipped root sits beside the engine, where the system's packager put it (links
// included); what the data folder holds is read only from real files.
enum class Kept { Shipped, InDataFolder };

std::optional<Json> read_json_file(const fs::path& file, Kept kept = Kept::InDataFolder) {
    ParsedJson parsed;
    if (kept == Kept::Shipped) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        parsed = parse_bounded_json(std::string(std::istreambuf_iterator<char>(in), {}));
    } else {
        parsed = read_bounded_json(file, kCatalogLimit);
    }
    if (parsed.fault == JsonFault::TooDeep) log::warn(file.string() + " is nested too deep");
    if (parsed.fault != JsonFault::None) return std::nullopt;
    return std::move(parsed.value);
}

// A system error is logged and goes no further: the metadata is already verified and in use, so
// this run can go on without the copy. The envelope is written indented, so the file need not
// match the SHA-256 of what was fetched; kept copies are checked by signature.
void keep(const TrustFiles& trust, const fs::path& file, const Json& envelope) {
    try {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        // Engines may fetch at once; each writer holds the lock, so what a stopped one left
        // beside the file can be cleared.
        const auto lock = platform::FileLock::acquire(trust.folder / "metadata.lock",
                                                      platform::FileLock::Mode::Exclusive);
        remove_stale_temporaries(file);
        replace_file_durably(file, envelope.dump(1) + "\n");
    } catch (const std::system_error& e) {
        log::warn("cannot keep " + file.string() + ": " + e.what());
    }
}

// The root's own expiry ends the trust in everything it signs, as the catalogue's does.
Json retirement_notice(const SignedCatalog& catalog, const RootDocument& root) {
    if (catalog.movedTo) return Json{{"reason", "moved"}, {"downloadUrl", *catalog.movedTo}};
    // Picks whichever date comes first. A root ending 2030-01-31 and a catalogue ending 2027-06-01
    // give the catalogue's date; on a tie the catalogue's text is used.
    const auto& first =
        parse_utc_time(root.expires).value_or(0) < parse_utc_time(catalog.expires).value_or(0)
            ? root.expires
            : catalog.expires;
    const auto expires = parse_utc_time(first);
    if (expires && *expires <= std::time(nullptr)) {
        Json notice{{"reason", "expired"}, {"expiresOn", first.substr(0, 10)}};
        if (!catalog.downloadUrl.empty()) notice["downloadUrl"] = catalog.downloadUrl;
        return notice;
    }
    return nullptr;
}

fs::path kept_root_file(const TrustFiles& trust, std::int64_t version) {
    return trust.folder / "roots" / (std::to_string(version) + ".json");
}

// A missing file is an answer and not a failure: it ends the chain of roots, and for the other
// documents load_release reports it in words of its own.
bool is_network_failure(TransferEnd end) {
    return end != TransferEnd::Complete && end != TransferEnd::NotFound;
}

ErrorCode network_code(TransferEnd end) {
    switch (end) {
        case TransferEnd::Unreachable:
        case TransferEnd::TimedOut:
            return ErrorCode::NetworkUnavailable;
        case TransferEnd::Untrusted:
            return ErrorCode::UntrustedSource;
        case TransferEnd::Refused:
            return ErrorCode::MetadataInvalid;
        default:
            return ErrorCode::DownloadFailed;
    }
}

Json parse_fetched(const std::string& body, const std::string& what) {
    auto parsed = parse_bounded_json(body);
    if (parsed.fault == JsonFault::None) return std::move(parsed.value);
    if (parsed.fault == JsonFault::TooDeep)
        invalid(what + " is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    // A whole document with bytes in it that are not text was changed after it was signed (a
    // flipped byte reads so): no signature can hold for it. One that is not a document even
    // then (cut short, another file) is unreadable.
    std::string as_text = body;
    // Take a letter e (0x65) in a string whose top bit flipped to 0xE5: it becomes a question
    // mark, the document parses and the signature is blamed. An opening brace damaged the same way
    // leaves text that does not parse, so the answer is invalid JSON.
    for (auto& c : as_text)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    if (!Json::parse(as_text, nullptr, false).is_discarded())
        throw MetadataError(ErrorCode::SignatureFailed,
                            what + " holds bytes that are not text: it is not what was signed");
    invalid(what + " is not valid JSON");
}

}  // namespace

std::optional<std::time_t> parse_utc_time(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The length settles which form is expected, and `tail` catches a character too many by
    // raising sscanf's count. The literal Z adds nothing to that count, so a wrong last letter
    // would still give 6; that is why the last character is tested separately.
    if (text.size() == 10) {
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3)
            return std::nullopt;
    } else if (text.size() != 20 ||
               std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &y, &mo, &d, &h, &mi, &s,
                           &tail) != 6 ||
               text.back() != 'Z') {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    parts.tm_hour = h;
    parts.tm_min = mi;
    parts.tm_sec = s;
    // The text formatted back is cut to the input's length, so a bare date is compared on its
    // date. The comparison also turns away loose spellings that sscanf accepts, such as "2030-
    // 1-31".
    const auto when = platform::utc_seconds(parts);
    // Rejects dates such as February 30th, which would roll over.
    if (format_utc_time(when).substr(0, text.size()) != text) return std::nullopt;
    return when;
}

std::string format_utc_time(std::time_t when) {
    const std::tm parts = platform::utc_parts(when);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

RootDocument parse_root(const Json& envelope) {
    const auto& doc = signed_part(envelope, "root", "root");
    RootDocument root;
    root.version = version_of(doc, "root");
    root.expires = expiry_of(doc, "root");
    const auto keys = doc.find("keys");
    if (keys == doc.end() || !keys->is_object()) invalid("root: \"keys\" must be an object");
    // An id must be the digest of its own key, so the same id in two roots means the same key, and
    // a role cannot be pointed at another key under a familiar name.
    for (const auto& [id, key] : keys->items()) {
        if (!key.is_string() || key_id_of(key.get<std::string>()) != id)
            invalid("root: key \"" + id + "\" is not named by its own digest");
        root.keys.emplace(id, key.get<std::string>());
    }
    const auto roles = doc.find("roles");
    if (roles == doc.end() || !roles->is_object()) invalid("root: \"roles\" must be an object");
    root.root = role_of(*roles, "root", root.keys);
    root.catalog = role_of(*roles, "catalog", root.keys);
    root.envelope = envelope;
    return root;
}

// Parsing comes before the signature checks because the new root's own keys and role are needed
// for the second of them. Nothing in it may be relied on until both have passed.
RootDocument verify_next_root(const RootDocument& trusted, const Json& envelope) {
    auto next = parse_root(envelope);
    // Exactly one step: after version 3, version 4 is taken and 5 is refused, because the keys
    // that vouch for 5 are named in 4.
    if (next.version != trusted.version + 1)
        invalid("root version " + std::to_string(next.version) + " does not follow " +
                std::to_string(trusted.version));
    const auto what = "root version " + std::to_string(next.version);
    // The first check shows that the holders of the old keys agreed to the change, the second that
    // the new keys can really sign. Without the second, a root could name keys nobody holds.
    require_signatures(envelope, trusted, trusted.root, what + " (by the keys it replaces)");
    require_signatures(envelope, next, next.root, what + " (by its own keys)");
    return next;
}

// Expiry is not checked here: an expired catalogue that is properly signed is still returned, and
// retirement_notice turns its date into a notice.
SignedCatalog verify_catalog(const RootDocument& root, const Json& envelope) {
    const auto& doc = signed_part(envelope, "catalogue", "catalog");
    // Who signed comes before what it says: an unsigned document is not read further.
    require_signatures(envelope, root, root.catalog, "the catalogue");
    SignedCatalog result;
    result.version = version_of(doc, "catalogue");
    result.expires = expiry_of(doc, "catalogue");
    if (doc.contains("downloadUrl") && !text_member(doc, "downloadUrl"))
        invalid("catalogue: \"downloadUrl\" must be text");
    result.downloadUrl = text_member(doc, "downloadUrl").value_or("");
    if (const auto moved = doc.find("moved"); moved != doc.end() && !moved->is_null()) {
        if (!moved->is_object() || !moved->contains("downloadUrl") ||
            !moved->at("downloadUrl").is_string())
            invalid("catalogue: \"moved\" needs a \"downloadUrl\"");
        result.movedTo = moved->at("downloadUrl").get<std::string>();
    }
    try {
        result.catalog = parse_catalog(doc, {});
    } catch (const CatalogError& e) {
        invalid(e.what());
    }
    // Signed package and delta paths stay inside the release.
    const auto inside = [](const fs::path& path) {
        // A path passes when it comes back unchanged, so one that would have to be rewritten is
        // refused along with one that leaves the folder.
        return safe_relative_path(path.string()) == path.string();
    };
    for (const auto& app : result.catalog.apps) {
        if (!inside(app.package))
            invalid("catalogue app \"" + app.id + "\": the package path leaves the release");
        for (const auto& delta : app.deltas)
            if (!inside(delta.path))
                invalid("catalogue app \"" + app.id + "\": a delta path leaves the release");
    }
    result.envelope = envelope;
    return result;
}

TimestampDocument verify_timestamp(const RootDocument& root, const Json& envelope) {
    const auto& doc = signed_part(envelope, "the freshness document", "timestamp");
    require_signatures(envelope, root, root.catalog, "the freshness document");
    TimestampDocument result;
    result.version = version_of(doc, "the freshness document");
    result.expires = expiry_of(doc, "the freshness document");
    const auto catalog = doc.find("catalog");
    if (catalog == doc.end() || !catalog->is_object())
        invalid("the freshness document names no catalogue");
    result.catalogVersion = version_of(*catalog, "the freshness document's catalogue");
    const auto sha = catalog->find("sha256");
    if (sha == catalog->end() || !sha->is_string() || sha->get<std::string>().size() != 64)
        invalid("the freshness document's catalogue needs a \"sha256\"");
    result.catalogSha256 = sha->get<std::string>();
    result.envelope = envelope;
    return result;
}

// A MetadataError does not leave this function: refusals come back in the Release as an error code
// and a reason. A catalogue may be there beside the error, so callers have to look at both.
Release load_release(Source& source, const TrustFiles& trust, const TransferSettings& settings,
                     CancelState& cancel) {
    Release release;
    const auto catalog_file = trust.folder / "catalog.json";
    const auto timestamp_file = trust.folder / "timestamp.json";
    RootDocument root;
    try {
        const auto shipped = read_json_file(trust.shippedRoot, Kept::Shipped);
        if (!shipped) invalid("the trusted root cannot be read: " + trust.shippedRoot.string());
        root = parse_root(*shipped);
    } catch (const MetadataError& e) {
        release.errorCode = e.code();
        release.why = e.what();
        return release;
    }
    // The roots verified before are kept one file per version and verified again, each by
    // the one before, from the shipped root on: a file planted in the data folder is
    // trusted no more than one fetched from the source.
    for (;;) {
        // With version 3 shipped this looks for 4.json, then 5.json, and stops at the first that
        // is missing or refused. Fetching carries on from the version reached, and a good fetched
        // root replaces a refused file.
        const auto kept = read_json_file(kept_root_file(trust, root.version + 1));
        if (!kept) break;
        try {
            root = verify_next_root(root, *kept);
        } catch (const MetadataError& e) {
            log::warn(std::string("a kept root is ignored: ") + e.what());
            break;
        }
    }
    std::optional<SignedCatalog> last;
    if (const auto kept = read_json_file(catalog_file)) {
        try {
            last = verify_catalog(root, *kept);
        } catch (const MetadataError& e) {
            log::warn(std::string("the kept catalogue is ignored: ") + e.what());
        }
    }
    // Serves network failures and refused metadata alike, so `offline` can be set although the
    // source did answer. `root` is captured by reference, so the notice uses the newest root
    // reached by then.
    const auto fall_back = [&](ErrorCode code, std::string why) {
        log::error(why);
        release.errorCode = code;
        release.why = std::move(why);
        if (last) {
            log::info("using the last verified catalogue, version " +
                      std::to_string(last->version));
            release.catalog = last->catalog;
            release.offline = true;
            release.retired = retirement_notice(*last, root);
        }
        return release;
    };
    std::string body;
    try {
        // Newer roots first, one version at a time, each vouched for by the one before.
        for (;;) {
            const auto name = "roots/" + std::to_string(root.version + 1) + ".json";
            const auto fetched = fetch_small_file(source, name, kRootLimit, settings, cancel, body);
            if (fetched.end == TransferEnd::NotFound) break;
            if (is_network_failure(fetched.end))
                return fall_back(network_code(fetched.end), fetched.why);
            // Stricter than the loop over kept roots: a fetched root that fails verification
            // throws, and the run falls back instead of going on with the old root.
            root = verify_next_root(root, parse_fetched(body, name));
            log::info("trusting root version " + std::to_string(root.version));
            keep(trust, kept_root_file(trust, root.version), root.envelope);
        }
        // Freshness next: which catalogue is current, signed for days, not months, so an old
        // but unexpired catalogue cannot be replayed as current for long.
        const auto stamped =
            fetch_small_file(source, "timestamp.json", kRootLimit, settings, cancel, body);
        if (stamped.end == TransferEnd::NotFound)
            invalid("the source has no freshness document (timestamp.json): " + source.describe());
        if (is_network_failure(stamped.end))
            return fall_back(network_code(stamped.end), stamped.why);
        const auto stamp = verify_timestamp(root, parse_fetched(body, "the freshness document"));
        // Read after the roots, so the kept document is checked with the newest root's keys. Its
        // own expiry does not matter; it is there to be compared with.
        std::optional<TimestampDocument> seen;
        if (const auto kept = read_json_file(timestamp_file)) {
            try {
                seen = verify_timestamp(root, *kept);
            } catch (const MetadataError& e) {
                log::warn(std::string("the kept freshness document is ignored: ") + e.what());
            }
        }
        // An equal version passes, since the same document is fetched again until a new one is
        // issued. With 12 seen, 11 is refused and 12 or 13 go on.
        if (seen && stamp.version < seen->version)
            invalid("the freshness document's version " + std::to_string(stamp.version) +
                    " is older than version " + std::to_string(seen->version) +
                    " already seen: refused");
        // An expired freshness document is an error, while an expired catalogue just leads to a
        // notice.
        if (parse_utc_time(stamp.expires).value_or(0) <= std::time(nullptr))
            throw MetadataError(ErrorCode::MetadataExpired,
                                "the freshness document expired at " + stamp.expires +
                                    ": the release may be an old one replayed");
        const auto fetched =
            fetch_small_file(source, "catalog.json", kCatalogLimit, settings, cancel, body);
        if (fetched.end == TransferEnd::NotFound)
            invalid("the source has no catalogue: " + source.describe());
        if (is_network_failure(fetched.end))
            return fall_back(network_code(fetched.end), fetched.why);
        auto fresh = verify_catalog(root, parse_fetched(body, "the catalogue"));
        // The digest covers the body exactly as received, signatures included, so it ties the
        // freshness document to one particular file. `body` must not be reused before this point.
        Sha256 digest;
        digest.update(body);
        if (fresh.version != stamp.catalogVersion || digest.hex_digest() != stamp.catalogSha256)
            invalid("the catalogue is not the one its freshness document names (version " +
                    std::to_string(stamp.catalogVersion) + ")");
        // Still needed after the match above: a freshness document could be newer and yet name an
        // older catalogue.
        if (last && fresh.version < last->version)
            invalid("the catalogue's version " + std::to_string(fresh.version) +
                    " is older than version " + std::to_string(last->version) +
                    " already seen: refused");
        // One version names one catalogue: the same number with other content is not it.
        if (last && fresh.version == last->version &&
            fresh.envelope.at("signed") != last->envelope.at("signed"))
            invalid("the catalogue's version " + std::to_string(fresh.version) +
                    " was seen before with other content: refused");
        // Neither document is written before all the checks have passed. Whole envelopes are
        // compared, so new signatures over the same content are kept too, and an unchanged
        // document is not written again.
        if (!last || fresh.envelope != last->envelope) keep(trust, catalog_file, fresh.envelope);
        if (!seen || stamp.envelope != seen->envelope) keep(trust, timestamp_file, stamp.envelope);
        release.catalog = fresh.catalog;
        release.retired = retirement_notice(fresh, root);
        // The catalogue stays available to show, but the error code tells callers that runs cannot
        // download from here.
        if (fresh.movedTo) {
            release.errorCode = ErrorCode::SourceUnavailable;
            release.why = "the release has moved to " + *fresh.movedTo;
        }
        return release;
    } catch (const MetadataError& e) {
        return fall_back(e.code(), e.what());
    }
}

}  // namespace kelo

// The catalogue: which apps this engine offers, at which version, from which package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "release/delta.hpp"

namespace kelo {

struct CatalogApp {
    std::string id;
    std::string displayName;
    std::string descriptionCode;
    std::string latestVersion;
    std::string webUrl;
    std::filesystem::path package;  // absolute
    std::int64_t sizeBytes = 0;
    std::optional<std::int64_t> requiredBytes;
    std::string sha256;           // lower-case hex
    nlohmann::json releaseNotes;  // null when the catalogue has none
    std::vector<Delta> deltas;    // from earlier versions, each instead of the package
};

struct Catalog {
    std::vector<CatalogApp> apps;  // display order

    [[nodiscard]] const CatalogApp* find(std::string_view id) const;
};

// A catalogue that cannot be trusted is refused as a whole; the message says why.
class CatalogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads and checks a catalogue file. Relative package paths are taken from the file's folder.
[[nodiscard]] Catalog load_catalog(const std::filesystem::path& file);
[[nodiscard]] Catalog parse_catalog(const nlohmann::json& document,
                                    const std::filesystem::path& base_folder);

// App ids reach file names (locks, cache) and come from the command line: only lower-case
// letters, digits and inner dashes are accepted.
[[nodiscard]] bool is_valid_app_id(std::string_view id);

// A version becomes part of a cache file name.
// A whole number from 0 to `most` (signed metadata holds no other kind): nothing for a
// fraction, a negative number, text, or one past `most`, however it was written.
[[nodiscard]] std::optional<std::uint64_t> bounded_unsigned(const nlohmann::json& value,
                                                            std::uint64_t most);

[[nodiscard]] bool is_valid_version(std::string_view version);

// A display name becomes the name of the app's folder: one plain path component.
[[nodiscard]] bool is_safe_folder_name(std::string_view name);

// Negative, zero or positive like strcmp; dotted parts compare as numbers where both are.
[[nodiscard]] int compare_versions(std::string_view a, std::string_view b);

}  // namespace kelo

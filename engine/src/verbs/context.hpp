// What every verb of one engine process works with.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "disk/paths.hpp"
#include "protocol/control.hpp"
#include "protocol/vocabulary.hpp"
#include "release/catalog.hpp"
#include "release/source.hpp"

namespace kelo {

struct EngineContext {
    DataFolder data;
    std::optional<Catalog> catalog;  // nothing when none could be loaded
    std::string catalogError;        // why not, or why runs cannot download now
    // The error code runs fail with; nothing when they can go.
    std::optional<ErrorCode> catalogErrorCode;
    bool offline = false;            // the catalogue is the last verified one
    std::string checkedAt;           // when the catalogue was last verified (UTC), if known
    nlohmann::json retired;          // the retirement notice, or null
    std::string sourceSpec;          // a folder or an address
    std::shared_ptr<Source> source;  // once the release has been loaded
    TransferSettings transfer;
    bool localCatalog = false;  // KELO_ENGINE_CATALOG: no release source is read
};

// Reads the environment; `source` (from the command line) replaces KELO_ENGINE_SOURCE. An
// unsigned local catalogue (KELO_ENGINE_CATALOG) is read now, a bad one logged, not thrown.
[[nodiscard]] EngineContext context_from_environment(const std::optional<std::string>& source);

// Fetches and verifies the release's metadata from the source (see metadata.hpp).
void load_release_into(EngineContext& context, CancelState& cancel);

}  // namespace kelo

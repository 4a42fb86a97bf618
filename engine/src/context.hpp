// What every verb of one engine process works with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalog.hpp"
#include "paths.hpp"

namespace kelo {

struct EngineContext {
    DataFolder data;
    std::optional<Catalog> catalog;  // nothing when it could not be loaded
    std::string catalogError;        // why not
    std::int64_t bytesPerSecond = 0;
};

// Reads the environment and the catalogue; a bad catalogue is logged, not thrown.
[[nodiscard]] EngineContext context_from_environment();

}  // namespace kelo

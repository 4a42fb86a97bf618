// The verbs other than "run": each emits its one record and returns the exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "protocol/records.hpp"
#include "verbs/context.hpp"

namespace kelo {

inline constexpr const char* kEngineVersion = "1.0.0";

[[nodiscard]] int hello(const EngineContext& context, Emitter& emitter);

// Every app when the list is empty; ids outside the catalogue are passed over.
[[nodiscard]] int check_updates(const EngineContext& context, const std::vector<std::string>& apps,
                                Emitter& emitter);

[[nodiscard]] int disk_free(const std::filesystem::path& path, Emitter& emitter);

[[nodiscard]] int export_logs(const EngineContext& context, Emitter& emitter);

}  // namespace kelo

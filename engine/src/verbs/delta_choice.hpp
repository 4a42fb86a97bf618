// When an update downloads a delta instead of the whole package, and so what it downloads.
#pragma once

#include <cstdint>

#include "disk/state.hpp"
#include "release/catalog.hpp"

namespace kelo {

// The delta from the installed version, when the installed files are still exactly as
// that version shipped them (each one hashed); nothing otherwise.
[[nodiscard]] const Delta* usable_delta(const CatalogApp& entry, const InstalledApp& installed);

// What updating the installed app will download, as "hello" shows it: the delta's size when
// there is one from the installed version and its files are all there at their shipped
// sizes, else the package's. Sizes only: "hello" cannot hash every file each time it is
// asked; a file changed in place at the same size makes the run fall back to the package.
[[nodiscard]] std::int64_t update_download_size(const CatalogApp& entry,
                                                const InstalledApp* installed);

}  // namespace kelo

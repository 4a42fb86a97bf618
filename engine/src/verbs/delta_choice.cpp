/*
 * Decides whether an update can use a delta and how large its download will be. The run hashes the
 * installed files before it relies on a delta, while the size shown beforehand compares file sizes
 * only, so the two can differ.
 */
#include "verbs/delta_choice.hpp"

#include "disk/log.hpp"

namespace kelo {

const Delta* usable_delta(const CatalogApp& entry, const InstalledApp& installed) {
    const auto* delta = delta_from(entry.deltas, installed.version);
    if (delta == nullptr) return nullptr;
    if (!installed_as_shipped(*delta, installed.path(), Check::Contents)) {
        log::info(entry.id + ": installed files differ from " + installed.version +
                  " as shipped; the whole package is downloaded");
        return nullptr;
    }
    return delta;
}

std::int64_t update_download_size(const CatalogApp& entry, const InstalledApp* installed) {
    // The null test must come first. An app that is absent or already current gets the full
    // package size.
    if (installed == nullptr || compare_versions(entry.latestVersion, installed->version) <= 0)
        return entry.sizeBytes;
    const auto* delta = delta_from(entry.deltas, installed->version);
    return delta != nullptr && installed_as_shipped(*delta, installed->path(), Check::Sizes)
               ? delta->sizeBytes
               : entry.sizeBytes;
}

}  // namespace kelo

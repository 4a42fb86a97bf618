#include "verbs/context.hpp"

#include <cstdlib>

#include "disk/log.hpp"
#include "release/download.hpp"
#include "release/metadata.hpp"

namespace kelo {

EngineContext context_from_environment(const std::optional<std::string>& source) {
    EngineContext context;
    context.data = data_folder_from_environment();
    if (const auto file = catalog_override_from_environment()) {
        // Package paths in it are absolute or relative to it, so the source is the file system.
        context.localCatalog = true;
        context.sourceSpec = "/";
        context.transfer = transfer_settings_from_environment(false);
        try {
            context.catalog = load_catalog(*file);
        } catch (const CatalogError& e) {
            context.catalogError = e.what();
            context.catalogErrorCode = ErrorCode::MetadataInvalid;
            log::error(e.what());
        }
        return context;
    }
    const char* from_environment = std::getenv("KELO_ENGINE_SOURCE");
    if (source) {
        context.sourceSpec = *source;
    } else if (from_environment != nullptr && *from_environment != '\0') {
        context.sourceSpec = from_environment;
    } else {
        context.sourceSpec = shipped_folder().string();
    }
    context.transfer =
        transfer_settings_from_environment(context.sourceSpec.find("://") != std::string::npos);
    return context;
}

void load_release_into(EngineContext& context, CancelState& cancel) {
    auto opened = open_source(context.sourceSpec, context.transfer);
    if (const auto* error = std::get_if<SourceError>(&opened)) {
        log::error(error->message);
        context.catalogError = error->message;
        context.catalogErrorCode = error->errorCode;
        return;
    }
    context.source = std::move(std::get<std::unique_ptr<Source>>(opened));
    if (context.localCatalog) return;
    log::info("reading the release from " + context.source->describe());
    const TrustFiles trust{shipped_folder() / "root.json", context.data.metadata()};
    auto release = load_release(*context.source, trust, context.transfer, cancel);
    context.catalog = std::move(release.catalog);
    context.catalogError = release.why;
    context.catalogErrorCode = release.errorCode;
    context.offline = release.offline;
    context.retired = std::move(release.retired);
}

}  // namespace kelo

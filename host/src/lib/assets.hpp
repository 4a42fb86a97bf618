#pragma once
// Files compiled into the executable, each stored as a zlib stream.

#include <cstddef>
#include <span>
#include <string_view>

namespace kelo {

struct EmbeddedFile {
    std::string_view path;  // relative, "/"-separated: "index.html", "assets/index.js"
    const unsigned char* data;
    std::size_t compressed_size;
    std::size_t size;  // once decompressed
};

struct AssetBundle {
    std::span<const EmbeddedFile> files;
};

// Looks up a request path ("/", "/index.html", "/assets/x.js"); "/" means the
// entry document. Null when the bundle has no such file.
[[nodiscard]] const EmbeddedFile* find_asset(const AssetBundle& bundle, std::string_view path);

// The Content-Type header value for a file name, by its extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// True when `uri` is a document of the host's own scheme and host: the whole
// scheme and the whole host compared, nothing else may follow but a path,
// query or fragment.
[[nodiscard]] bool is_own_page_uri(std::string_view uri);

namespace embedded {
// Defined by the generated sources of each executable.
[[nodiscard]] const AssetBundle& page_assets();
[[nodiscard]] const AssetBundle& icon_assets();
}  // namespace embedded

}  // namespace kelo

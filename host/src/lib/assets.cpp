#include "assets.hpp"

#include <array>
#include <utility>

#include "identity.hpp"

namespace kelo {

const EmbeddedFile* find_asset(const AssetBundle& bundle, std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) path = identity::kEntryDocument;
    for (const EmbeddedFile& file : bundle.files) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
    }};
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view extension = name.substr(dot);
        for (const auto& [known, type] : kTypes) {
            if (extension.size() != known.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < known.size(); ++i) {
                char c = extension[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                same = same && c == known[i];
            }
            if (same) return type;
        }
    }
    return "application/octet-stream";
}

bool is_own_page_uri(std::string_view uri) {
    std::string_view expected_scheme = identity::kAssetScheme;
    if (uri.substr(0, expected_scheme.size()) != expected_scheme) return false;
    uri.remove_prefix(expected_scheme.size());
    if (uri.substr(0, 3) != "://") return false;
    uri.remove_prefix(3);
    std::string_view host = identity::kAssetHost;
    if (uri.substr(0, host.size()) != host) return false;
    uri.remove_prefix(host.size());
    return uri.empty() || uri.front() == '/' || uri.front() == '?' || uri.front() == '#';
}

}  // namespace kelo

#include "asset_response.hpp"

#include <shlwapi.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "../../lib/identity.hpp"
#include "../win_util.hpp"

namespace kelo::windows {

namespace {

std::vector<unsigned char> unpack(const EmbeddedFile& file) {
    std::vector<unsigned char> bytes(file.size);
    uLongf size = static_cast<uLongf>(bytes.size());
    const int status =
        ::uncompress(bytes.data(), &size, file.data, static_cast<uLong>(file.compressed_size));
    if (status != Z_OK || size != bytes.size()) {
        throw std::runtime_error("the embedded file " + std::string(file.path) +
                                 " cannot be unpacked");
    }
    return bytes;
}

ComPtr<IStream> stream_of(const unsigned char* data, std::size_t size) {
    // SHCreateMemStream copies the bytes.
    IStream* stream = ::SHCreateMemStream(data, static_cast<UINT>(size));
    if (stream == nullptr) throw std::runtime_error("out of memory for a page response");
    return ComPtr<IStream>::adopt(stream);
}

std::wstring headers_for(std::string_view content_type) {
    std::string text =
        "Content-Type: " + std::string(content_type) +
        "\r\nContent-Security-Policy: " + std::string(identity::kContentSecurityPolicy) +
        "\r\nX-Content-Type-Options: nosniff";
    return win::to_wide(text).value_or(L"");
}

}  // namespace

std::string own_page_path(std::string_view uri) {
    if (!is_own_page_uri(uri)) return {};
    const std::size_t prefix = identity::kAssetScheme.size() + std::string_view("://").size() +
                               identity::kAssetHost.size();
    std::string_view path = uri.substr(prefix);
    path = path.substr(0, path.find_first_of("?#"));
    return path.empty() ? std::string("/") : std::string(path);
}

AssetResponse respond_with_asset(const AssetBundle& bundle, std::string_view uri) {
    const std::string path = own_page_path(uri);
    const EmbeddedFile* file = path.empty() ? nullptr : find_asset(bundle, path);
    if (file == nullptr) {
        static constexpr std::string_view kNotFound = "not found";
        return {
            404, L"Not Found", headers_for("text/plain; charset=utf-8"),
            stream_of(reinterpret_cast<const unsigned char*>(kNotFound.data()), kNotFound.size())};
    }
    const std::vector<unsigned char> bytes = unpack(*file);
    return {200, L"OK", headers_for(content_type_for(file->path)),
            stream_of(bytes.data(), bytes.size())};
}

}  // namespace kelo::windows

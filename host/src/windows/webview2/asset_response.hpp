#pragma once
// The page's files as WebView2 responses: what a kelo://app/ address names,
// and the body and headers served for it.

#include <string>
#include <string_view>

#include "../../lib/assets.hpp"
#include "WebView2.h"
#include "com.hpp"

namespace kelo::windows {

// The path part of an address of the app's own page ("/assets/x.js" for
// "kelo://app/assets/x.js?v=1#top"); empty when the address is not one of ours.
[[nodiscard]] std::string own_page_path(std::string_view uri);

struct AssetResponse {
    int status;            // 200 or 404
    std::wstring reason;   // "OK", "Not Found"
    std::wstring headers;  // CRLF-separated, Content-Type and CSP included
    ComPtr<IStream> body;
};

// The response for `uri`: the embedded file, unpacked, or 404.
// Throws std::runtime_error when an embedded file cannot be unpacked.
[[nodiscard]] AssetResponse respond_with_asset(const AssetBundle& bundle, std::string_view uri);

}  // namespace kelo::windows

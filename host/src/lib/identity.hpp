#pragma once
// Identity, window and security settings compiled into the host.

#include <string_view>

namespace kelo::identity {

inline constexpr std::string_view kProductName = "Kelo Office Apps Installer";
inline constexpr std::string_view kVersion = "0.0.2";
inline constexpr std::string_view kIdentifier = "com.kelo.office.installer";
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr int kWindowWidth = 1000;
inline constexpr int kWindowHeight = 680;

// base-uri and form-action do not fall back to default-src: without them an
// injected <base> or <form> could send the page's addresses or input elsewhere.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "base-uri 'none'; form-action 'none'";

// The page is served from memory under this scheme and host: kelo://app/index.html
inline constexpr std::string_view kAssetScheme = "kelo";
inline constexpr std::string_view kAssetHost = "app";
inline constexpr std::string_view kEntryDocument = "index.html";

}  // namespace kelo::identity

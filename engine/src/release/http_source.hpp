// A release served over HTTP(S), through libcurl.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "release/source.hpp"

namespace kelo {

// The first byte of a Content-Range ("bytes FIRST-LAST/TOTAL"), or -1.
[[nodiscard]] std::int64_t range_start(const std::string& content_range);

[[nodiscard]] std::variant<std::unique_ptr<Source>, SourceError> open_http_source(
    const std::string& address, const TransferSettings& settings);

}  // namespace kelo

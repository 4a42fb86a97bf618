// A release served over HTTP(S), through libcurl.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "release/source.hpp"

namespace kelo {

[[nodiscard]] std::variant<std::unique_ptr<Source>, SourceError> open_http_source(
    const std::string& address, const TransferSettings& settings);

}  // namespace kelo

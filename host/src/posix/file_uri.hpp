#pragma once
// file:// URIs for local paths, so a path handed to another program can never
// be read as one of its options.

#include <string>
#include <string_view>

namespace kelo {

// For an absolute path: every byte outside the unreserved set and "/" is
// percent-encoded.
[[nodiscard]] std::string file_uri_for(std::string_view path);

}  // namespace kelo

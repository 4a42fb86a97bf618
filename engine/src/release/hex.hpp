// Lower-case hex, as digests, keys and signatures are written in the release's metadata.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelo {

[[nodiscard]] std::string to_hex(const unsigned char* data, std::size_t size);

// False when `hex` is not lower-case hex of whole bytes; `out` then holds nothing useful.
[[nodiscard]] bool from_hex(std::string_view hex, std::vector<unsigned char>& out);

}  // namespace kelo

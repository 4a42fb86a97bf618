// The payloads of an update delta, one per file: zstd (libzstd) for new files and as
// patch-from, and a bsdiff-class differ (suffix array from libdivsufsort) whose three
// streams are compressed with zstd. Making is for the release tool; applying is the
// engine's, and writes the new bytes out in blocks as they come.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelo {

// A payload that does not decode: damaged, cut or made for other bytes.
class DeltaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Receives the new file's bytes in order, a block at a time.
using ByteSink = std::function<void(std::string_view)>;

[[nodiscard]] std::string zstd_compress(std::string_view data);
void zstd_decompress(std::string_view payload, std::int64_t size, const ByteSink& out);

[[nodiscard]] std::string zstd_patch_from(std::string_view old_bytes, std::string_view new_bytes);
void zstd_apply_patch_from(std::string_view old_bytes, std::string_view payload, std::int64_t size,
                           const ByteSink& out);

[[nodiscard]] std::string bsdiff_zstd(std::string_view old_bytes, std::string_view new_bytes);
void bsdiff_zstd_apply(std::string_view old_bytes, std::string_view payload, std::int64_t size,
                       const ByteSink& out);

}  // namespace kelo

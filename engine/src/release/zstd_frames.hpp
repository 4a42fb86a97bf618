// zstd frames for the delta payloads: compressing with a window over the old file too, and
// reading a frame back a block or a byte at a time. Shared by the payload kinds of
// delta_codec.hpp; not for use elsewhere.
#pragma once

#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "release/delta_codec.hpp"

namespace kelo::zstd_frames {

// Output is handed on in blocks of this size: applying never holds a whole new file.
inline constexpr std::size_t kBlock = 1 << 20;

struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using DCtx = std::unique_ptr<ZSTD_DCtx, DCtxFree>;

void check(std::size_t code, const char* what);

// zstd -19 with long-distance matching and a window over `prefix` and `data` both; the
// prefix (the old file) is referenced, not stored.
[[nodiscard]] std::string compress(std::string_view data, std::string_view prefix);

// Decodes one frame in blocks; `size` is the signed length, and the frame must end there.
class FrameReader {
  public:
    FrameReader(std::string_view frame, std::string_view prefix)
        : input_{frame.data(), frame.size(), 0} {
        dctx_.reset(ZSTD_createDCtx());
        if (!dctx_) throw DeltaError("zstd: out of memory");
        check(ZSTD_DCtx_setParameter(dctx_.get(), ZSTD_d_windowLogMax, 30), "zstd window");
        if (!prefix.empty())
            check(ZSTD_DCtx_refPrefix(dctx_.get(), prefix.data(), prefix.size()), "zstd prefix");
    }

    // Exactly `want` bytes into `into`; a frame that ends sooner is damaged.
    void read(char* into, std::size_t want) {
        ZSTD_outBuffer output{into, want, 0};
        while (output.pos < want) {
            const auto before = output.pos;
            last_ = ZSTD_decompressStream(dctx_.get(), &output, &input_);
            check(last_, "damaged payload");
            if (output.pos == before && input_.pos == input_.size)
                throw DeltaError("damaged payload: it ends too soon");
        }
    }

    // Nothing may follow the last byte asked for.
    void expect_end() {
        if (last_ != 0) {
            // The last bytes asked for filled the buffer before the frame's end was seen.
            char extra = 0;
            ZSTD_outBuffer output{&extra, 1, 0};
            last_ = ZSTD_decompressStream(dctx_.get(), &output, &input_);
            check(last_, "damaged payload");
            if (output.pos != 0 || last_ != 0)
                throw DeltaError("damaged payload: it is longer than signed");
        }
        if (input_.pos != input_.size) throw DeltaError("damaged payload: bytes after its end");
    }

  private:
    DCtx dctx_;
    ZSTD_inBuffer input_;
    std::size_t last_ = 1;  // zstd's last answer: 0 once the frame has ended
};

// One frame read a byte at a time, through a buffer.
class FrameBytes {
  public:
    explicit FrameBytes(std::string_view frame) : reader_(frame, {}) {
        const auto size = ZSTD_getFrameContentSize(frame.data(), frame.size());
        if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
            throw DeltaError("damaged payload: a stream without its length");
        left_ = size;
    }
    [[nodiscard]] bool at_end() const { return at_ == buffer_.size() && left_ == 0; }
    unsigned char next() {
        if (at_ == buffer_.size()) {
            if (left_ == 0) throw DeltaError("damaged payload: a stream ends too soon");
            buffer_.resize(static_cast<std::size_t>(std::min<unsigned long long>(left_, 1 << 16)));
            reader_.read(buffer_.data(), buffer_.size());
            left_ -= buffer_.size();
            at_ = 0;
            if (left_ == 0) reader_.expect_end();
        }
        return static_cast<unsigned char>(buffer_[at_++]);
    }
    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto byte = next();
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        throw DeltaError("damaged payload: a number too long");
    }

  private:
    FrameReader reader_;
    std::string buffer_;
    std::size_t at_ = 0;
    unsigned long long left_ = 0;
};

}  // namespace kelo::zstd_frames

/*
 * Compresses data into single zstd frames and unpacks them again, optionally against an older file
 * used as a prefix. The four public functions are thin wrappers: the patch pair passes the old
 * bytes as prefix, the plain pair an empty one. Compression builds the whole frame in memory,
 * while decoding hands blocks to a sink through FrameReader. A patch only decodes against the same
 * old bytes it was made from.
 */
#include "release/zstd_frames.hpp"

#include <vector>

namespace kelo {

namespace zstd_frames {

namespace {

constexpr int kLevel = 19;

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
using CCtx = std::unique_ptr<ZSTD_CCtx, CCtxFree>;

// A window that reaches back over the whole of `span` bytes, so that a match anywhere in
// the earlier file (or earlier in this one) can be used.
int window_log_for(std::size_t span) {
    // The smallest power of two that covers the span, kept between 10 and 30: 3,000,000 bytes give
    // 22, since 2^21 is 2,097,152 and 2^22 is 4,194,304. The upper bound must not exceed the
    // windowLogMax that FrameReader sets, or it would refuse the frame.
    int log = 10;  // zstd's smallest window
    while (log < 30 && (std::size_t{1} << log) < span) ++log;
    return log;
}

}  // namespace

void check(std::size_t code, const char* what) {
    if (ZSTD_isError(code) != 0)
        throw DeltaError(std::string(what) + ": " + ZSTD_getErrorName(code));
}

std::string compress(std::string_view data, std::string_view prefix) {
    CCtx cctx(ZSTD_createCCtx());
    if (!cctx) throw DeltaError("zstd: out of memory");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kLevel), "zstd level");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog,
                                 window_log_for(data.size() + prefix.size())),
          "zstd window");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), "zstd long");
    // The SHA-256 of every file is signed; zstd's own checksum would add nothing.
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 0), "zstd checksum");
    // zstd keeps only a reference and uses it for the next frame alone, so the prefix must be set
    // before compressing and stay alive until that is done.
    if (!prefix.empty())
        check(ZSTD_CCtx_refPrefix(cctx.get(), prefix.data(), prefix.size()), "zstd prefix");
    // With room for the worst case, compression cannot fail for lack of space; the string is cut
    // to the real length afterwards.
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const auto written =
        ZSTD_compress2(cctx.get(), out.data(), out.size(), data.data(), data.size());
    check(written, "zstd");
    out.resize(written);
    return out;
}

}  // namespace zstd_frames

namespace {

using namespace zstd_frames;

void decode(std::string_view payload, std::string_view prefix, std::int64_t size,
            const ByteSink& out) {
    FrameReader reader(payload, prefix);
    std::vector<char> block(kBlock);
    // A size of 2.5 MiB arrives as blocks of 1, 1 and 0.5 MiB. The sink has had every block before
    // expect_end() can still throw, so its output counts only once this returns.
    for (std::int64_t done = 0; done < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kBlock));
        reader.read(block.data(), n);
        out({block.data(), n});
        done += static_cast<std::int64_t>(n);
    }
    reader.expect_end();
}

}  // namespace

std::string zstd_compress(std::string_view data) { return compress(data, {}); }

void zstd_decompress(std::string_view payload, std::int64_t size, const ByteSink& out) {
    decode(payload, {}, size, out);
}

std::string zstd_patch_from(std::string_view old_bytes, std::string_view new_bytes) {
    return compress(new_bytes, old_bytes);
}

void zstd_apply_patch_from(std::string_view old_bytes, std::string_view payload, std::int64_t size,
                           const ByteSink& out) {
    decode(payload, old_bytes, size, out);
}

}  // namespace kelo

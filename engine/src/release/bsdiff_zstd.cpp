// The bsdiff-class payload: Colin Percival's bsdiff algorithm over a suffix array from
// libdivsufsort, its streams laid out for zstd (see docs/engine.md, "Update deltas").
#include <divsufsort.h>

#include <cstring>
#include <limits>
#include <vector>

#include "release/delta_codec.hpp"
#include "release/zstd_frames.hpp"

namespace kelo {

namespace {

using namespace zstd_frames;

// The diff stream again from its gaps and values, a block at a time.
class SparseDiffReader {
  public:
    SparseDiffReader(std::string_view gaps, std::string_view values)
        : gaps_(gaps), values_(values) {
        advance(0);
    }
    // The next `n` bytes of the diff stream.
    void read(char* into, std::size_t n) {
        std::memset(into, 0, n);
        const auto end = pos_ + n;
        while (next_ < end) {
            into[next_ - pos_] = static_cast<char>(values_.next());
            advance(next_ + 1);
        }
        pos_ = end;
    }
    void expect_end() const {
        if (next_ != kNone || !values_.at_end())
            throw DeltaError("damaged payload: diff bytes past the patch's end");
    }

  private:
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    void advance(std::uint64_t from) {
        if (gaps_.at_end()) {
            next_ = kNone;
            return;
        }
        const auto gap = gaps_.varint();
        if (gap > kNone - from - 1) throw DeltaError("damaged payload: a gap too long");
        next_ = from + gap;
    }

    FrameBytes gaps_;
    FrameBytes values_;
    std::uint64_t pos_ = 0;
    std::uint64_t next_ = kNone;  // where the next non-zero byte goes
};
using Offset = std::int64_t;

Offset match_length(const unsigned char* a, Offset a_size, const unsigned char* b, Offset b_size) {
    Offset i = 0;
    while (i < a_size && i < b_size && a[i] == b[i]) ++i;
    return i;
}

// The longest match of `target` among the suffixes of `old`, by binary search of the array.
Offset search(const std::vector<saidx_t>& sa, const unsigned char* old, Offset old_size,
              const unsigned char* target, Offset target_size, Offset& pos) {
    Offset st = 0;
    Offset en = old_size - 1;
    while (en - st >= 2) {
        const Offset x = st + (en - st) / 2;
        const auto n = static_cast<std::size_t>(std::min(old_size - sa[x], target_size));
        if (std::memcmp(old + sa[x], target, n) < 0)
            st = x;
        else
            en = x;
    }
    const Offset x = match_length(old + sa[st], old_size - sa[st], target, target_size);
    const Offset y = match_length(old + sa[en], old_size - sa[en], target, target_size);
    pos = x > y ? sa[st] : sa[en];
    return std::max(x, y);
}

void put_offset(std::string& out, Offset value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

Offset get_offset(std::string_view in, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return static_cast<Offset>(value);
}

struct Control {
    Offset add;   // bytes of old + diff
    Offset copy;  // bytes of extra
    Offset seek;  // then move in the old file
};

struct Streams {
    std::vector<Control> ctrl;
    std::string diff;   // bytes to add to the old ones
    std::string extra;  // bytes new in the new file
};

void put_varint(std::string& out, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    out.push_back(static_cast<char>(value));
}

// The diff stream of an executable is mostly zeros: split into the gaps between its other
// bytes (varints) and those bytes, zstd finds more in each than in the two mixed (on a
// 69 MB library: 2.27 MB against 2.44 MB).
struct SparseDiff {
    std::string gaps;
    std::string values;
};

std::uint64_t zigzag(Offset v) {
    return v >= 0 ? static_cast<std::uint64_t>(v) << 1
                  : ((static_cast<std::uint64_t>(-(v + 1))) << 1) | 1;
}

Offset unzigzag(std::uint64_t v) {
    return (v & 1) == 0 ? static_cast<Offset>(v >> 1) : -static_cast<Offset>(v >> 1) - 1;
}

// The control triples column by column, as varints: their count, every add, every copy,
// every seek. Each column alone is more alike than the triples mixed.
std::string encode_control(const std::vector<Control>& ctrl) {
    std::string out;
    put_varint(out, ctrl.size());
    for (const auto& c : ctrl) put_varint(out, static_cast<std::uint64_t>(c.add));
    for (const auto& c : ctrl) put_varint(out, static_cast<std::uint64_t>(c.copy));
    for (const auto& c : ctrl) put_varint(out, zigzag(c.seek));
    return out;
}

SparseDiff split_diff(std::string_view diff) {
    SparseDiff out;
    std::size_t next = 0;  // the first byte after the last one taken
    for (std::size_t i = 0; i < diff.size(); ++i) {
        if (diff[i] == 0) continue;
        put_varint(out.gaps, i - next);
        out.values.push_back(diff[i]);
        next = i + 1;
    }
    return out;
}

// `slack`: how many more bytes an exact match must have than the approximate one it would
// end before the differ takes it (8 in bsdiff).
Streams bsdiff_streams(const std::vector<saidx_t>& sa, std::string_view old_text,
                       std::string_view new_text, Offset slack) {
    const auto* old = reinterpret_cast<const unsigned char*>(old_text.data());
    const auto* neu = reinterpret_cast<const unsigned char*>(new_text.data());
    const auto old_size = static_cast<Offset>(old_text.size());
    const auto new_size = static_cast<Offset>(new_text.size());
    Streams s;
    s.diff.reserve(new_text.size());
    Offset scan = 0;
    Offset len = 0;
    Offset pos = 0;
    Offset last_scan = 0;
    Offset last_pos = 0;
    Offset last_offset = 0;
    while (scan < new_size) {
        Offset old_score = 0;
        for (Offset scsc = scan += len; scan < new_size; ++scan) {
            len = search(sa, old, old_size, neu + scan, new_size - scan, pos);
            for (; scsc < scan + len; ++scsc)
                if (scsc + last_offset < old_size && old[scsc + last_offset] == neu[scsc])
                    ++old_score;
            if ((len == old_score && len != 0) || len > old_score + slack) break;
            if (scan + last_offset < old_size && old[scan + last_offset] == neu[scan]) --old_score;
        }
        if (len == old_score && scan != new_size) continue;
        // Extend the last match forward and this one backward, then split their overlap.
        Offset lenf = 0;
        for (Offset i = 0, score = 0, best = 0; last_scan + i < scan && last_pos + i < old_size;) {
            if (old[last_pos + i] == neu[last_scan + i]) ++score;
            ++i;
            if (score * 2 - i > best * 2 - lenf) {
                best = score;
                lenf = i;
            }
        }
        Offset lenb = 0;
        if (scan < new_size) {
            for (Offset i = 1, score = 0, best = 0; scan >= last_scan + i && pos >= i; ++i) {
                if (old[pos - i] == neu[scan - i]) ++score;
                if (score * 2 - i > best * 2 - lenb) {
                    best = score;
                    lenb = i;
                }
            }
        }
        if (last_scan + lenf > scan - lenb) {
            const Offset overlap = (last_scan + lenf) - (scan - lenb);
            Offset score = 0;
            Offset best = 0;
            Offset lens = 0;
            for (Offset i = 0; i < overlap; ++i) {
                if (neu[last_scan + lenf - overlap + i] == old[last_pos + lenf - overlap + i])
                    ++score;
                if (neu[scan - lenb + i] == old[pos - lenb + i]) --score;
                if (score > best) {
                    best = score;
                    lens = i + 1;
                }
            }
            lenf += lens - overlap;
            lenb -= lens;
        }
        for (Offset i = 0; i < lenf; ++i)
            s.diff.push_back(static_cast<char>(neu[last_scan + i] - old[last_pos + i]));
        const Offset extra = (scan - lenb) - (last_scan + lenf);
        s.extra.append(new_text.substr(static_cast<std::size_t>(last_scan + lenf),
                                       static_cast<std::size_t>(extra)));
        s.ctrl.push_back({lenf, extra, (pos - lenb) - (last_pos + lenf)});
        last_scan = scan - lenb;
        last_pos = pos - lenb;
        last_offset = pos - scan;
    }
    return s;
}
}  // namespace

// Payload: the compressed lengths of the control, gaps and values streams (8 bytes each,
// little endian), then the four zstd frames: control, gaps, values, extra.
std::string bsdiff_zstd(std::string_view old_bytes, std::string_view new_bytes) {
    if (old_bytes.empty() ||
        old_bytes.size() >= static_cast<std::size_t>(std::numeric_limits<saidx_t>::max()))
        throw DeltaError("bsdiff: the earlier file is empty or too large to index");
    std::vector<saidx_t> sa(old_bytes.size());
    if (divsufsort(reinterpret_cast<const unsigned char*>(old_bytes.data()), sa.data(),
                   static_cast<saidx_t>(old_bytes.size())) != 0)
        throw DeltaError("suffix sorting failed");
    // The best slack depends on the file: on a 69 MB library 6, 7 and 8 gave 2.25, 2.24 and
    // 2.31 MB (4: 2.29, 16: 2.32). The suffix array is made once; each try is a scan.
    std::string best;
    for (const Offset slack : {6, 7, 8}) {
        auto streams = bsdiff_streams(sa, old_bytes, new_bytes, slack);
        const auto sparse = split_diff(streams.diff);
        streams.diff = {};
        const auto ctrl = zstd_compress(encode_control(streams.ctrl));
        const auto gaps = zstd_compress(sparse.gaps);
        const auto values = zstd_compress(sparse.values);
        const auto extra = zstd_compress(streams.extra);
        std::string out;
        put_offset(out, static_cast<Offset>(ctrl.size()));
        put_offset(out, static_cast<Offset>(gaps.size()));
        put_offset(out, static_cast<Offset>(values.size()));
        out += ctrl + gaps + values + extra;
        if (best.empty() || out.size() < best.size()) best = std::move(out);
    }
    return best;
}

void bsdiff_zstd_apply(std::string_view old_bytes, std::string_view payload, std::int64_t size,
                       const ByteSink& out) {
    constexpr std::size_t kHeader = 24;
    if (payload.size() < kHeader) throw DeltaError("damaged payload: no header");
    std::string_view frames[4];
    auto rest = payload.substr(kHeader);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto length = get_offset(payload, 8 * i);
        if (length < 0 || static_cast<std::uint64_t>(length) > rest.size())
            throw DeltaError("damaged payload: its streams do not fit");
        frames[i] = rest.substr(0, static_cast<std::size_t>(length));
        rest.remove_prefix(static_cast<std::size_t>(length));
    }
    frames[3] = rest;
    const auto ctrl_frame = frames[0];
    // The control stream is small (a few bytes per match); it is read whole.
    FrameBytes control(ctrl_frame);
    const auto count = control.varint();
    const auto length = [&] {
        const auto v = control.varint();
        if (v > static_cast<std::uint64_t>(size))
            throw DeltaError("damaged payload: a length too long");
        return static_cast<Offset>(v);
    };
    // Grown entry by entry: a count larger than the stream holds ends in an error, not in
    // a huge allocation.
    std::vector<Control> ctrl;
    for (std::uint64_t i = 0; i < count; ++i) ctrl.push_back({length(), 0, 0});
    for (auto& c : ctrl) c.copy = length();
    for (auto& c : ctrl) c.seek = unzigzag(control.varint());
    if (!control.at_end()) throw DeltaError("damaged payload: bad control stream");

    SparseDiffReader diff(frames[1], frames[2]);
    FrameReader extra(frames[3], {});
    const auto old_size = static_cast<Offset>(old_bytes.size());
    std::vector<char> block(kBlock);
    Offset new_pos = 0;
    Offset old_pos = 0;
    for (const auto& [add, copy, seek] : ctrl) {
        if (add > size - new_pos || copy > size - new_pos - add)
            throw DeltaError("damaged payload: it writes past the file's signed size");
        for (Offset done = 0; done < add;) {
            const auto n = static_cast<std::size_t>(std::min<Offset>(add - done, kBlock));
            diff.read(block.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                const Offset from = old_pos + done + static_cast<Offset>(i);
                if (from >= 0 && from < old_size)
                    block[i] =
                        static_cast<char>(block[i] + old_bytes[static_cast<std::size_t>(from)]);
            }
            out({block.data(), n});
            done += static_cast<Offset>(n);
        }
        for (Offset done = 0; done < copy;) {
            const auto n = static_cast<std::size_t>(std::min<Offset>(copy - done, kBlock));
            extra.read(block.data(), n);
            out({block.data(), n});
            done += static_cast<Offset>(n);
        }
        new_pos += add + copy;
        old_pos += add + seek;
    }
    if (new_pos != size) throw DeltaError("damaged payload: it makes a file of the wrong size");
    diff.expect_end();
    extra.expect_end();
}

}  // namespace kelo

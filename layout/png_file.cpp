#include "layout/png_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/kept_workers.h"
#include "layout/zlib_level1.h"

namespace CorExtract {

namespace {

// Below this many bytes of pixels the calling thread filters the rows alone: waking workers
// would cost more than it saves.
constexpr size_t kParallelBytes = size_t{1} << 20;
constexpr int kBandRows = 32;  // rows a worker takes at a time

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Byte i of `row` filtered by PNG filter `filter` (0 none, 1 sub, 2 up, 3 average, 4 Paeth);
// `up` is the row above, zeros for the first row, and `n` the bytes of a pixel.
uint8_t filtered_byte(const uint8_t* row, const uint8_t* up, size_t i, size_t n, int filter) {
    const int a = i >= n ? row[i - n] : 0, b = up[i], c = i >= n ? up[i - n] : 0;
    switch (filter) {
        case 0: return row[i];
        case 1: return static_cast<uint8_t>(row[i] - a);
        case 2: return static_cast<uint8_t>(row[i] - b);
        case 3: return static_cast<uint8_t>(row[i] - ((a + b) >> 1));
        default: return static_cast<uint8_t>(row[i] - paeth(a, b, c));
    }
}

int magnitude(uint8_t filtered) { return std::abs(static_cast<int>(static_cast<int8_t>(filtered))); }

#if defined(__SSE2__)
// Sixteen bytes at a time from the first byte that has a left neighbour (i >= n), where every
// filter reads at i, i - n and the same in the row above.
constexpr size_t kLanes = 16;

struct Neighbours {
    __m128i x, a, b, c;  // the byte, its left neighbour, the byte above, the one above the left
    Neighbours(const uint8_t* row, const uint8_t* up, size_t i, size_t n)
        : x(load(row + i)), a(load(row + i - n)), b(load(up + i)), c(load(up + i - n)) {}
    static __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
};

__m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Paeth's predictor on eight 16-bit lanes: a where |b - c| is least (ties to a), then b where
// |a - c| is not above |a + b - 2c|, else c.
__m128i paeth_lanes(__m128i a, __m128i b, __m128i c) {
    const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
    const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i take_c = _mm_and_si128(not_a, _mm_cmpgt_epi16(pb, pc));
    const __m128i take_b = _mm_andnot_si128(take_c, not_a);
    return _mm_or_si128(_mm_andnot_si128(not_a, a),
                        _mm_or_si128(_mm_and_si128(take_b, b), _mm_and_si128(take_c, c)));
}

__m128i paeth_bytes(const Neighbours& v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo =
        paeth_lanes(_mm_unpacklo_epi8(v.a, zero), _mm_unpacklo_epi8(v.b, zero), _mm_unpacklo_epi8(v.c, zero));
    const __m128i hi =
        paeth_lanes(_mm_unpackhi_epi8(v.a, zero), _mm_unpackhi_epi8(v.b, zero), _mm_unpackhi_epi8(v.c, zero));
    return _mm_packus_epi16(lo, hi);
}

// The floor of (a + b) / 2 per byte: the rounded-up average less the bit it rounded.
__m128i average_bytes(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

__m128i filtered_lanes(const Neighbours& v, int filter) {
    switch (filter) {
        case 0: return v.x;
        case 1: return _mm_sub_epi8(v.x, v.a);
        case 2: return _mm_sub_epi8(v.x, v.b);
        case 3: return _mm_sub_epi8(v.x, average_bytes(v.a, v.b));
        default: return _mm_sub_epi8(v.x, paeth_bytes(v));
    }
}

// The magnitudes of sixteen filtered bytes, summed into the two halves of `sum`: a byte read as
// signed is as far from zero as the lesser of it and its negation read unsigned.
void add_magnitudes(__m128i& sum, __m128i filtered) {
    const __m128i m = _mm_min_epu8(filtered, _mm_sub_epi8(_mm_setzero_si128(), filtered));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(m, _mm_setzero_si128()));
}
#endif

// The sum of the magnitudes of the row's bytes (read as signed) under each filter, in one pass.
std::array<int64_t, 5> row_magnitudes(const uint8_t* row, const uint8_t* up, size_t bytes, size_t n) {
    std::array<int64_t, 5> sums{};
    size_t i = 0;
    for (; i < std::min(n, bytes); ++i)
        for (int f = 0; f < 5; ++f) sums[f] += magnitude(filtered_byte(row, up, i, n, f));
#if defined(__SSE2__)
    __m128i lanes[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                        _mm_setzero_si128()};
    for (; i + kLanes <= bytes; i += kLanes) {
        const Neighbours v(row, up, i, n);
        for (int f = 0; f < 5; ++f) add_magnitudes(lanes[f], filtered_lanes(v, f));
    }
    for (int f = 0; f < 5; ++f) {
        alignas(16) int64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), lanes[f]);
        sums[f] += halves[0] + halves[1];
    }
#endif
    for (; i < bytes; ++i)
        for (int f = 0; f < 5; ++f) sums[f] += magnitude(filtered_byte(row, up, i, n, f));
    return sums;
}

// `row` filtered by `filter` into `out`.
void filter_row(const uint8_t* row, const uint8_t* up, size_t bytes, size_t n, int filter, uint8_t* out) {
    size_t i = 0;
    for (; i < std::min(n, bytes); ++i) out[i] = filtered_byte(row, up, i, n, filter);
#if defined(__SSE2__)
    for (; i + kLanes <= bytes; i += kLanes)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), filtered_lanes(Neighbours(row, up, i, n), filter));
#endif
    for (; i < bytes; ++i) out[i] = filtered_byte(row, up, i, n, filter);
}

// Rows [first, last) of the image into `filtered`, each as its filter's byte and the filtered
// bytes of the filter of least magnitude (the first of equal ones).
void filter_rows(const uint8_t* pixels, size_t row_bytes, size_t n, int first, int last, const uint8_t* zeros,
                 uint8_t* filtered) {
    for (int y = first; y < last; ++y) {
        const uint8_t* row = pixels + row_bytes * static_cast<size_t>(y);
        const uint8_t* up = y == 0 ? zeros : row - row_bytes;
        uint8_t* out = filtered + (row_bytes + 1) * static_cast<size_t>(y);
        const std::array<int64_t, 5> sums = row_magnitudes(row, up, row_bytes, n);
        const int best = static_cast<int>(std::min_element(sums.begin(), sums.end()) - sums.begin());
        out[0] = static_cast<uint8_t>(best);
        filter_row(row, up, row_bytes, n, best, out + 1);
    }
}

// A big-endian 32-bit value, as PNG writes them.
void store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    store32(b, v);
    out.insert(out.end(), b, b + 4);
}

// A chunk's CRC, of its tag and data; a large chunk's in pieces on the kept threads that are free,
// combined.
uint32_t chunk_crc(const char* tag, const uint8_t* data, size_t size) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(tag), 4);
    if (size == 0) return static_cast<uint32_t>(crc);  // zlib's crc32 of no buffer is its initial value
    if (size < kParallelBytes) return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
    constexpr size_t kPiece = size_t{1} << 18;
    const size_t count = (size + kPiece - 1) / kPiece;
    std::vector<uLong> crcs(count);
    for_each_piece_on_kept_workers(count, [&](size_t k) {
        crcs[k] = crc32(0L, data + k * kPiece, static_cast<uInt>(std::min(kPiece, size - k * kPiece)));
    });
    uLong combined = crc;
    for (size_t k = 0; k < count; ++k)
        combined = crc32_combine(combined, crcs[k], static_cast<z_off_t>(std::min(kPiece, size - k * kPiece)));
    return static_cast<uint32_t>(combined);
}

void put_chunk(std::vector<uint8_t>& out, const char* tag, const uint8_t* data, size_t size) {
    put32(out, static_cast<uint32_t>(size));
    out.insert(out.end(), tag, tag + 4);
    if (size) out.insert(out.end(), data, data + size);
    put32(out, chunk_crc(tag, data, size));
}

std::vector<uint8_t> make_png_file(const uint8_t* pixels, int width, int height, int channels) {
    if (!pixels || width <= 0 || height <= 0 || channels < 1 || channels > 4) return {};
    const size_t n = static_cast<size_t>(channels);
    const size_t row_bytes = static_cast<size_t>(width) * n;
    const size_t filtered_size = (row_bytes + 1) * static_cast<size_t>(height);
    if (filtered_size > static_cast<size_t>(INT_MAX)) return {};
    // Every byte is written by the filter: left uninitialised, the rows' memory is first touched
    // by the threads that filter them.
    std::unique_ptr<uint8_t[]> filtered(new uint8_t[filtered_size]);
    const std::vector<uint8_t> zeros(row_bytes, 0);

    const int bands = (height + kBandRows - 1) / kBandRows;
    auto filter_band = [&](size_t band) {
        const int first = static_cast<int>(band) * kBandRows;
        filter_rows(pixels, row_bytes, n, first, std::min(height, first + kBandRows), zeros.data(), filtered.get());
    };
    if (row_bytes * static_cast<size_t>(height) >= kParallelBytes && bands > 1) {
        for_each_piece_on_kept_workers(static_cast<size_t>(bands), filter_band);
    } else {
        for (int band = 0; band < bands; ++band) filter_band(static_cast<size_t>(band));
    }

    if (compressBound(static_cast<uLong>(filtered_size)) > static_cast<uLong>(INT_MAX)) return {};
    // The file is written around the stream, in the vector that holds it: its signature, header
    // chunk and the start of its data chunk before it, the data chunk's CRC and the end chunk after.
    static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    static constexpr uint8_t kColourType[5] = {0, 0, 4, 2, 6};  // by channels
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    const uint8_t rest[5] = {8, kColourType[channels], 0, 0, 0};
    header.insert(header.end(), rest, rest + 5);
    std::vector<uint8_t> head(kSignature, kSignature + 8);
    put_chunk(head, "IHDR", header.data(), header.size());
    constexpr size_t kDataChunkStart = 8;  // its length and tag
    std::vector<uint8_t> out = zlib_level1(filtered.get(), filtered_size, head.size() + kDataChunkStart, 4 + 12);
    if (out.empty()) return {};
    filtered.reset();
    const size_t packed = out.size() - head.size() - kDataChunkStart;
    std::memcpy(out.data(), head.data(), head.size());
    uint8_t* chunk = out.data() + head.size();
    store32(chunk, static_cast<uint32_t>(packed));
    std::memcpy(chunk + 4, "IDAT", 4);
    put32(out, chunk_crc("IDAT", chunk + kDataChunkStart, packed));
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace

std::vector<uint8_t> png_file(const uint8_t* pixels, int width, int height, int channels) {
    try {
        return make_png_file(pixels, width, height, channels);
    } catch (const std::bad_alloc&) {
        return {};  // as the encoder it replaces: no file when the memory is not there
    }
}

}  // namespace CorExtract

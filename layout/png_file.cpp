#include "layout/png_file.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

#include "document/kept_workers.h"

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

// `row` filtered by PNG filter `filter` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) into `out`;
// `up` is the row above, zeros for the first row.
void filter_row(const uint8_t* row, const uint8_t* up, size_t bytes, size_t n, int filter, uint8_t* out) {
    switch (filter) {
        case 0:
            std::memcpy(out, row, bytes);
            break;
        case 1:
            for (size_t i = 0; i < n; ++i) out[i] = row[i];
            for (size_t i = n; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - n]);
            break;
        case 2:
            for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - (up[i] >> 1));
            for (size_t i = n; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - ((row[i - n] + up[i]) >> 1));
            break;
        default:
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - paeth(0, up[i], 0));
            for (size_t i = n; i < bytes; ++i)
                out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - n], up[i], up[i - n]));
            break;
    }
}

// The sum of the filtered bytes read as signed.
int64_t magnitude(const uint8_t* bytes, size_t count) {
    int64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += std::abs(static_cast<int>(static_cast<int8_t>(bytes[i])));
    return sum;
}

// Rows [first, last) of the image into `filtered`, each as its filter's byte and the filtered
// bytes of the filter of least magnitude (the first of equal ones).
void filter_rows(const uint8_t* pixels, size_t row_bytes, size_t n, int first, int last, const uint8_t* zeros,
                 uint8_t* filtered, std::vector<uint8_t>& trial) {
    for (int y = first; y < last; ++y) {
        const uint8_t* row = pixels + row_bytes * static_cast<size_t>(y);
        const uint8_t* up = y == 0 ? zeros : row - row_bytes;
        uint8_t* out = filtered + (row_bytes + 1) * static_cast<size_t>(y);
        int best = 0;
        int64_t least = INT64_MAX;
        for (int filter = 0; filter < 5; ++filter) {
            filter_row(row, up, row_bytes, n, filter, trial.data());
            const int64_t m = magnitude(trial.data(), row_bytes);
            if (m < least) {
                least = m;
                best = filter;
                std::memcpy(out + 1, trial.data(), row_bytes);
            }
        }
        out[0] = static_cast<uint8_t>(best);
    }
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    out.insert(out.end(), b, b + 4);
}

void put_chunk(std::vector<uint8_t>& out, const char* tag, const uint8_t* data, size_t size) {
    put32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), tag, tag + 4);
    if (size) out.insert(out.end(), data, data + size);
    put32(out, static_cast<uint32_t>(crc32(0L, out.data() + start, static_cast<uInt>(size + 4))));
}

std::vector<uint8_t> make_png_file(const uint8_t* pixels, int width, int height, int channels) {
    if (!pixels || width <= 0 || height <= 0 || channels < 1 || channels > 4) return {};
    const size_t n = static_cast<size_t>(channels);
    const size_t row_bytes = static_cast<size_t>(width) * n;
    const size_t filtered_size = (row_bytes + 1) * static_cast<size_t>(height);
    if (filtered_size > static_cast<size_t>(INT_MAX)) return {};
    std::vector<uint8_t> filtered(filtered_size);
    const std::vector<uint8_t> zeros(row_bytes, 0);

    const int bands = (height + kBandRows - 1) / kBandRows;
    std::atomic<int> next{0};
    auto filter_bands = [&] {
        std::vector<uint8_t> trial(row_bytes);
        for (int band = next.fetch_add(1); band < bands; band = next.fetch_add(1))
            filter_rows(pixels, row_bytes, n, band * kBandRows, std::min(height, (band + 1) * kBandRows), zeros.data(),
                        filtered.data(), trial);
    };
    const bool parallel = row_bytes * static_cast<size_t>(height) >= kParallelBytes && bands > 1;
    if (parallel) run_on_kept_workers(std::min(bands - 1, kept_worker_limit()), filter_bands);
    else filter_bands();

    uLongf packed_size = compressBound(static_cast<uLong>(filtered_size));
    if (packed_size > static_cast<uLongf>(INT_MAX)) return {};
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered_size), Z_BEST_SPEED) !=
        Z_OK)
        return {};
    std::vector<uint8_t>().swap(filtered);

    static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    static constexpr uint8_t kColourType[5] = {0, 0, 4, 2, 6};  // by channels
    std::vector<uint8_t> out;
    out.reserve(8 + 25 + 12 + packed_size + 12);
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    const uint8_t rest[5] = {8, kColourType[channels], 0, 0, 0};
    header.insert(header.end(), rest, rest + 5);
    put_chunk(out, "IHDR", header.data(), header.size());
    put_chunk(out, "IDAT", packed.data(), packed_size);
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

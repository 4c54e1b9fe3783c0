#include "document/filters/predictor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace CorExtract {

namespace {

struct RowGeometry {
    size_t row_size = 0;         // bytes of one row of samples
    size_t bytes_per_pixel = 1;  // distance of the "left" byte; 1 for pixels of a byte or less
};

// False when a row cannot be described or cannot fit in data_size bytes (including overflow of
// hostile Colors, BitsPerComponent and Columns): such data is never a whole number of rows.
bool row_geometry(const StreamDecodeParms& p, size_t data_size, RowGeometry& g) {
    if (p.colors < 1 || p.bits_per_component < 1 || p.columns < 1) return false;
    const uint64_t bits_per_pixel = uint64_t(p.colors) * uint64_t(p.bits_per_component);  // < 2^62
    const uint64_t max_bits = (uint64_t(data_size) + 1) * 8;
    if (bits_per_pixel > max_bits || uint64_t(p.columns) > max_bits / bits_per_pixel) return false;
    const uint64_t row_bits = bits_per_pixel * uint64_t(p.columns);
    g.row_size = static_cast<size_t>((row_bits + 7) / 8);
    g.bytes_per_pixel = bits_per_pixel > 8 ? static_cast<size_t>((bits_per_pixel + 7) / 8) : 1;
    return g.row_size > 0;
}

uint32_t read_sample(const uint8_t* row, uint64_t bit, unsigned width) {
    uint32_t v = 0;
    while (width > 0) {
        const unsigned offset = static_cast<unsigned>(bit & 7);
        const unsigned take = std::min(8u - offset, width);
        const unsigned byte = row[bit >> 3];
        v = (v << take) | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
        bit += take;
        width -= take;
    }
    return v;
}

void write_sample(uint8_t* row, uint64_t bit, unsigned width, uint32_t v) {
    while (width > 0) {
        const unsigned offset = static_cast<unsigned>(bit & 7);
        const unsigned take = std::min(8u - offset, width);
        const unsigned shift = 8 - offset - take;
        const unsigned mask = ((1u << take) - 1) << shift;
        const unsigned part = (v >> (width - take)) & ((1u << take) - 1);
        uint8_t& byte = row[bit >> 3];
        byte = static_cast<uint8_t>((byte & ~mask) | (part << shift));
        bit += take;
        width -= take;
    }
}

// TIFF horizontal differencing works on samples: each sample adds the restored sample of the same
// colour component one pixel to the left, modulo 2^BitsPerComponent.
std::vector<uint8_t> undo_tiff_predictor(std::vector<uint8_t> data, const StreamDecodeParms& p,
                                         const RowGeometry& g) {
    if (data.size() % g.row_size != 0) return {};
    const size_t rows = data.size() / g.row_size;
    const unsigned bpc = static_cast<unsigned>(p.bits_per_component);
    const size_t colors = static_cast<size_t>(p.colors);
    if (bpc == 8 || bpc > 32) {
        // Byte-wise: exact for 8-bit samples; widths beyond 32 bits are not image data and keep
        // the plain byte rule.
        const size_t bpp = bpc == 8 ? colors : g.bytes_per_pixel;
        for (size_t r = 0; r < rows; ++r) {
            uint8_t* row = data.data() + r * g.row_size;
            for (size_t j = bpp; j < g.row_size; ++j) row[j] = static_cast<uint8_t>(row[j] + row[j - bpp]);
        }
        return data;
    }
    const size_t samples = colors * static_cast<size_t>(p.columns);
    const uint32_t mask = bpc == 32 ? 0xFFFFFFFFu : (1u << bpc) - 1;
    for (size_t r = 0; r < rows; ++r) {
        uint8_t* row = data.data() + r * g.row_size;
        if (bpc == 16) {
            for (size_t s = colors; s < samples; ++s) {
                uint8_t* cur = row + 2 * s;
                const uint8_t* left = cur - 2 * colors;
                const uint32_t v = ((cur[0] << 8 | cur[1]) + (left[0] << 8 | left[1])) & 0xFFFFu;
                cur[0] = static_cast<uint8_t>(v >> 8);
                cur[1] = static_cast<uint8_t>(v);
            }
            continue;
        }
        for (size_t s = colors; s < samples; ++s) {
            const uint64_t bit = uint64_t(s) * bpc;
            const uint32_t v = read_sample(row, bit, bpc) + read_sample(row, bit - uint64_t(colors) * bpc, bpc);
            write_sample(row, bit, bpc, v & mask);
        }
    }
    return data;
}

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Each input row is a PNG filter-type byte and row_size bytes. Rows are restored in place: the
// output row r starts r bytes before its input row, so writing never overtakes reading, and the
// previous output row stays intact as the "up" row.
std::vector<uint8_t> undo_png_predictor(std::vector<uint8_t> data, const RowGeometry& g) {
    const size_t rs = g.row_size;
    if (rs == SIZE_MAX || data.size() % (rs + 1) != 0) return {};
    const size_t rows = data.size() / (rs + 1);
    const size_t bpp = g.bytes_per_pixel;
    const std::vector<uint8_t> zero_row(rows > 0 ? rs : 0, 0);
    uint8_t* base = data.data();
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t type = base[r * (rs + 1)];
        const uint8_t* in = base + r * (rs + 1) + 1;
        uint8_t* out = base + r * rs;
        const uint8_t* up = r > 0 ? base + (r - 1) * rs : zero_row.data();
        switch (type) {
            case 0:
                std::memmove(out, in, rs);
                break;
            case 1:
                for (size_t j = 0; j < rs; ++j) out[j] = static_cast<uint8_t>(in[j] + (j >= bpp ? out[j - bpp] : 0));
                break;
            case 2:
                for (size_t j = 0; j < rs; ++j) out[j] = static_cast<uint8_t>(in[j] + up[j]);
                break;
            case 3:
                for (size_t j = 0; j < rs; ++j) {
                    const unsigned left = j >= bpp ? out[j - bpp] : 0;
                    out[j] = static_cast<uint8_t>(in[j] + ((left + up[j]) >> 1));
                }
                break;
            case 4:
                for (size_t j = 0; j < rs; ++j) {
                    const int left = j >= bpp ? out[j - bpp] : 0;
                    const int upper_left = j >= bpp ? up[j - bpp] : 0;
                    out[j] = static_cast<uint8_t>(in[j] + paeth(left, up[j], upper_left));
                }
                break;
            default:
                return {};
        }
    }
    data.resize(rows * rs);
    return data;
}

}  // namespace

std::vector<uint8_t> apply_predictor(std::vector<uint8_t> data, const StreamDecodeParms& parms) {
    const int predictor = parms.predictor;
    const bool tiff = predictor == 2;
    const bool png = predictor >= 10 && predictor <= 15;
    if (!tiff && !png) return data;
    RowGeometry g;
    if (!row_geometry(parms, data.size(), g)) return {};
    return tiff ? undo_tiff_predictor(std::move(data), parms, g) : undo_png_predictor(std::move(data), g);
}

}  // namespace CorExtract
